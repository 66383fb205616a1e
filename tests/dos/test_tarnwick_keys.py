"""TARNWICK.EXE in DOSBox under Xvfb, with real key events sent to DOSBox's window by
keycode through XTEST: the keypad's arrows move with Num Lock off and on, Tab marks, Enter
writes the marked modules' command lines in marking order; a batch file that cannot be made
ends in the error stop after Enter."""

import time

import pytest

from conftest import ROOT, host_file
from terminal_matrix import Xvfb
from test_brisola_keys import ends, start_dosbox, wait_for

# X keycodes of the Xvfb's default (evdev) keymap.
KP_UP, KP_DOWN, NUM_LOCK, TAB, ENTER, DOWN = 80, 88, 77, 23, 36, 116
SAMPLE = (ROOT / "examples" / "keldra.lib").read_bytes()


def command_lines(module: int) -> bytes:
    """The batch file's lines of the library's `module`th module (1 for the first)."""
    line = SAMPLE.split(b"\r\n")[module - 1]
    return b"".join(field + b"\r\n" for field in line.split(b";")[2:-1])


@pytest.fixture
def x():
    server = Xvfb()
    yield server
    server.close()


def keys(x, *codes):
    for code in codes:
        x.xdotool("key", str(code))
        time.sleep(0.3)


def test_the_keypad_marks_modules_and_enter_writes_them_in_order(dos_program, x, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(SAMPLE)
    out = tmp_path / "out"
    out.mkdir()
    proc = start_dosbox(x, tmp_path, {"c": tmp_path, "d": dos_program("TARNWICK.EXE").parent, "e": out},
                        ["echo start > E:\\START.TXT", "D:\\TARNWICK.EXE",
                         "echo done > E:\\DONE.TXT"])
    try:
        wait_for("the start", lambda: any(p.name.upper() == "START.TXT" for p in out.iterdir()), proc)
        x.xdotool("mousemove", "40", "40")
        time.sleep(2.0)
        # Down twice with Num Lock off: the third module (the separate Down between is not
        # taken: it goes to the BIOS's buffer); then up once with Num Lock on: the second;
        # each marked with Tab (Num Lock off again), the third first.
        keys(x, KP_DOWN, DOWN, KP_DOWN, TAB, NUM_LOCK, KP_UP, NUM_LOCK, TAB, ENTER)
        ends(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    assert host_file(tmp_path, "KELDRA.BAT").read_bytes() == command_lines(3) + command_lines(2)
    assert command_lines(3) + command_lines(2) == b"mem\r\nver\r\n"


def test_a_batch_file_on_a_read_only_drive_ends_in_the_error_stop(dos_program, x, tmp_path):
    # Standard output redirected: the menu goes there, then the report, and no key is waited for.
    (tmp_path / "keldra.lib").write_bytes(SAMPLE)
    out = tmp_path / "out"
    out.mkdir()
    locked = tmp_path / "locked"
    locked.mkdir()
    proc = start_dosbox(x, tmp_path, {"c": tmp_path, "d": dos_program("TARNWICK.EXE").parent, "e": out},
                        ["mount f " + str(locked) + " -t cdrom", "echo start > E:\\START.TXT",
                         "D:\\TARNWICK.EXE F:\\KELDRA.BAT > E:\\OUT.TXT", "echo done > E:\\DONE.TXT"])
    try:
        wait_for("the start", lambda: any(p.name.upper() == "START.TXT" for p in out.iterdir()), proc)
        x.xdotool("mousemove", "40", "40")
        time.sleep(2.0)
        keys(x, TAB, ENTER)
        ends(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    # DOSBox's CD-ROM drive refuses a new file's creation as "path not found" (code 3); the
    # report follows the menu as it stood, and no file was made.
    printed = host_file(out, "OUT.TXT").read_bytes()
    assert printed.startswith(b"\xda\xc4\xc4\xc2")  # the menu's frame, in code page 437
    assert printed.endswith(b"NOTES.TXT\r\n\x1a\r\nPath not found in module TARNWICK at address 1100:0021\r\n")
    assert list(locked.iterdir()) == []
