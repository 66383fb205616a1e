"""TARNWICK.EXE in DOSBox under Xvfb, with real key events sent to DOSBox's window by
keycode through XTEST: the keypad's arrows move with Num Lock off and on, Tab marks, Enter
writes the marked modules' command lines in marking order, and a key not taken is left in
the BIOS's buffer for the next program; a batch file that cannot be made ends in the error
stop after Enter; under TARNWICK_KEYS=any, Esc leaves without writing, with exit code 1."""

import os
import time

import pytest

from conftest import ROOT, host_file
from dos_programs import SCREEN_DUMPER, TextScreen, press_keycode
from terminal_matrix import Xvfb
from test_brisola_keys import at_the_start, start_dosbox

# X keycodes of the Xvfb's default (evdev) keymap.
KP_UP, KP_DOWN, NUM_LOCK, TAB, ENTER, DOWN, SEPARATE_UP, ESC = 80, 88, 77, 23, 36, 116, 111, 9
SAMPLE = (ROOT / "examples" / "keldra.lib").read_bytes()


# A .COM that takes the first key of the BIOS's keyboard buffer (int 16h) and writes its
# scan code, one byte, to standard output; nothing when the buffer is empty.
KEY_READER = bytes([
    0xB4, 0x01, 0xCD, 0x16,        # mov ah, 1; int 16h: a key waiting?
    0x74, 0x15,                    # jz the end
    0x30, 0xE4, 0xCD, 0x16,        # mov ah, 0; int 16h: take it (AH: its scan code)
    0x88, 0x26, 0x20, 0x01,        # mov [0120h], ah
    0xB4, 0x40, 0xBB, 0x01, 0x00,  # mov ah, 40h; mov bx, 1
    0xB9, 0x01, 0x00,              # mov cx, 1
    0xBA, 0x20, 0x01, 0xCD, 0x21,  # mov dx, 0120h; int 21h: write one byte
    0xB8, 0x00, 0x4C, 0xCD, 0x21,  # the end: mov ax, 4C00h; int 21h
    0x00,                          # 0120h: the scan code
])
SEPARATE_DOWN_SCAN = 0x50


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
        press_keycode(x.display, code)
        time.sleep(0.3)


def test_the_keypad_marks_modules_and_enter_writes_them_in_order(dos_program, x, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(SAMPLE)
    out = tmp_path / "out"
    out.mkdir()
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "KEYREAD.COM").write_bytes(KEY_READER)
    proc = start_dosbox(x, tmp_path, {"c": tmp_path, "d": dos_program("TARNWICK.EXE").parent, "e": out,
                                      "f": tools},
                        ["echo start > E:\\START.TXT", "D:\\TARNWICK.EXE",
                         "F:\\KEYREAD.COM > E:\\KEY.TXT", "echo done > E:\\DONE.TXT"])
    with at_the_start(x, proc, out):
        # Down twice with Num Lock off: the third module (the separate Down between is not
        # taken: it goes to the BIOS's buffer); then up once with Num Lock on: the second;
        # each marked with Tab (Num Lock off again), the third first.
        keys(x, KP_DOWN, DOWN, KP_DOWN, TAB, NUM_LOCK, KP_UP, NUM_LOCK, TAB, ENTER)
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    assert host_file(tmp_path, "KELDRA.BAT").read_bytes() == command_lines(3) + command_lines(2)
    # The key not taken waited in the BIOS's buffer for the next program, and no other.
    assert host_file(out, "KEY.TXT").read_bytes() == bytes([SEPARATE_DOWN_SCAN])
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
    with at_the_start(x, proc, out):
        keys(x, TAB, ENTER)
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    # DOSBox's CD-ROM drive refuses a new file's creation as "path not found" (code 3); the
    # report follows the menu as it stood, and no file was made.
    printed = host_file(out, "OUT.TXT").read_bytes()
    assert printed.startswith(b"\xda\xc4\xc4\xc2")  # the menu's frame, in code page 437
    assert printed.endswith(b"NOTES.TXT\r\n\x1a\r\nPath not found in module TARNWICK at address 1100:0021\r\n")
    assert list(locked.iterdir()) == []


OLD_BATCH = b"echo old contents\r\n" * 40
# Run by CALL, with echo off: the picker, then its exit code (DOS's errorlevel) and the
# screen as it left it into files of E:, and nothing written to the screen between.
# (DOSBox opens an IF's redirection before it tests the condition: GOTO keeps the two
# apart.)
ESC_RUN = (b"@echo off\r\nD:\\TARNWICK.EXE\r\n"
           b"if errorlevel 1 goto one\r\n"
           b"echo zero> E:\\STATUS.TXT\r\n"
           b"goto dump\r\n"
           b":one\r\n"
           b"echo one> E:\\STATUS.TXT\r\n"
           b":dump\r\n"
           b"F:\\DUMP.COM > E:\\SCREEN.BIN\r\n")


@pytest.mark.parametrize("batch_there", [True, False], ids=["existing batch file", "no batch file"])
def test_esc_under_tarnwick_keys_any_leaves_without_writing_and_exit_code_1(dos_program, x, tmp_path,
                                                                             batch_there):
    case = tmp_path / "case"
    case.mkdir()
    (case / "keldra.lib").write_bytes(SAMPLE)
    if batch_there:
        (case / "KELDRA.BAT").write_bytes(OLD_BATCH)
        os.utime(case / "KELDRA.BAT", (1_000_000_000, 1_000_000_000))
    out = tmp_path / "out"
    out.mkdir()
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "DUMP.COM").write_bytes(SCREEN_DUMPER)
    (tools / "RUN.BAT").write_bytes(ESC_RUN)
    proc = start_dosbox(x, tmp_path, {"c": case, "d": dos_program("TARNWICK.EXE").parent, "e": out,
                                      "f": tools},
                        ["set TARNWICK_KEYS=any", "echo start > E:\\START.TXT", "call F:\\RUN.BAT",
                         "echo done > E:\\DONE.TXT"])
    with at_the_start(x, proc, out):
        # A module marked, then Esc: nothing of the mark is written.
        keys(x, KP_DOWN, TAB, ESC)
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    assert host_file(out, "STATUS.TXT").read_bytes() == b"one\r\n"
    if batch_there:
        assert (case / "KELDRA.BAT").read_bytes() == OLD_BATCH
        assert os.stat(case / "KELDRA.BAT").st_mtime == 1_000_000_000
        assert sorted(p.name for p in case.iterdir()) == ["KELDRA.BAT", "keldra.lib"]
    else:
        assert [p.name for p in case.iterdir()] == ["keldra.lib"]
    # The screen cleared as at the normal end, the cursor at the top left.
    screen = TextScreen(host_file(out, "SCREEN.BIN").read_bytes())
    assert screen.text_rows() == [" " * 80] * 25
    assert screen.cursor == (0, 0)


def test_tarnwick_keys_any_lets_the_separate_arrows_move_and_tab_count_with_num_lock_on(dos_program, x,
                                                                                      tmp_path):
    (tmp_path / "keldra.lib").write_bytes(SAMPLE)
    out = tmp_path / "out"
    out.mkdir()
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "KEYREAD.COM").write_bytes(KEY_READER)
    proc = start_dosbox(x, tmp_path, {"c": tmp_path, "d": dos_program("TARNWICK.EXE").parent, "e": out,
                                      "f": tools},
                        ["set TARNWICK_KEYS=any", "echo start > E:\\START.TXT", "D:\\TARNWICK.EXE",
                         "F:\\KEYREAD.COM > E:\\KEY.TXT", "echo done > E:\\DONE.TXT"])
    with at_the_start(x, proc, out):
        # The separate Down twice: the third module; Tab with Num Lock on marks it, the
        # second after the separate Up; Enter with Num Lock on writes.
        keys(x, DOWN, DOWN, NUM_LOCK, TAB, SEPARATE_UP, TAB, ENTER, NUM_LOCK)
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    assert host_file(tmp_path, "KELDRA.BAT").read_bytes() == command_lines(3) + command_lines(2)
    # The separate arrows were taken: none waits in the BIOS's buffer.
    assert host_file(out, "KEY.TXT").read_bytes() == b""
