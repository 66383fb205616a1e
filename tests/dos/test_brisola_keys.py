"""BRISOLA.COM in DOSBox under Xvfb, with real key events sent to DOSBox's window by
keycode through XTEST: the error stop waits for one key when input and output are the
console. (DOSBox 0.74 gives a program no Ctrl-C or Ctrl-Break: test_break_dos.py makes
the break with a resident test program.)"""

import contextlib
import os
import subprocess
import time

import pytest

from conftest import CONFIG, host_file
from terminal_matrix import Xvfb

# X keycodes of the Xvfb's default (evdev) keymap.
SPACE = 65
PATIENCE = 30.0


@pytest.fixture
def x():
    server = Xvfb()
    yield server
    server.close()


def start_dosbox(x, tmp_path, drives, commands):
    """DOSBox in a window of the Xvfb, running `commands`; the pointer then rests over the
    window, which gives it the keyboard (there is no window manager)."""
    home = tmp_path / "dosbox-home"
    home.mkdir()
    args = ["dosbox", "-conf", str(CONFIG)]
    for letter, folder in drives.items():
        args += ["-c", f"mount {letter} {folder}"]
    args += ["-c", f"{next(iter(drives))}:"]
    for command in [*commands, "exit"]:
        args += ["-c", command]
    env = dict(os.environ, DISPLAY=x.display, SDL_AUDIODRIVER="dummy", HOME=str(home))
    env.pop("SDL_VIDEODRIVER", None)
    proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    return proc


def wait_for(what, condition, proc):
    end = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > end or proc.poll() is not None:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.1)


def ends(proc):
    try:
        proc.wait(PATIENCE)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@contextlib.contextmanager
def at_the_start(x, proc, out):
    """Waits until DOSBox's commands wrote START.TXT into `out` and the program had time to
    take the screen, with the pointer over the window (so that it has the keyboard); after
    the block, until DOSBox ends. DOSBox is killed when it does not."""
    try:
        wait_for("the start", lambda: any(p.name.upper() == "START.TXT" for p in out.iterdir()), proc)
        x.xdotool("mousemove", "40", "40")
        time.sleep(2.0)
        yield
        ends(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_on_the_console_the_error_stop_waits_for_one_key(dos_program, x, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    # No library: "File not found", and the wait, since input and output are the console.
    proc = start_dosbox(x, tmp_path, {"c": tmp_path, "d": dos_program("BRISOLA.COM").parent, "e": out},
                        ["echo start > E:\\START.TXT", "D:\\BRISOLA.COM hello",
                         "echo done > E:\\DONE.TXT"])
    with at_the_start(x, proc, out):
        # Still waiting for its key.
        assert not [p for p in out.iterdir() if p.name.upper() == "DONE.TXT"]
        x.xdotool("key", str(SPACE))
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
