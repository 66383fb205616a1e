"""The picker in wine's own console window under Xvfb, with real X keys sent by keycode
(XTEST): the whole way from a keyboard to the scan code, the extended flag and Num Lock."""

import os
import shutil
import subprocess
import time

import pytest

from console_harness import read_input
from tarnwick_harness import cursor_of, library_bytes

# X keycodes of a PC keyboard (evdev): keypad 2, the separate Down, Tab, Return, Num Lock.
KP_2, DOWN, TAB, RETURN, NUM_LOCK = 88, 116, 23, 36, 77


@pytest.fixture
def display():
    for tool in ("Xvfb", "xdotool", "wineconsole"):
        if shutil.which(tool) is None:
            pytest.fail(f"{tool} is missing; tools/bootstrap windows installs it")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    # Wine's desktop process keeps the display it was started with: this test needs a wine
    # server of its own that starts on this display, and leaves a fresh one as it found it.
    restart_wine_server(dict(os.environ, DISPLAY=f":{number}"))
    try:
        yield f":{number}"
    finally:
        restart_wine_server({k: v for k, v in os.environ.items() if k != "DISPLAY"})
        xvfb.terminate()
        xvfb.wait(timeout=10)


def restart_wine_server(env):
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-k"], env=env, **quiet)
    subprocess.run(["wineserver", "-w"], env=env, **quiet)
    subprocess.run(["wineserver", "-p"], env=env, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=60, **quiet)


def wait_log(path, line, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists():
            lines = path.read_text().splitlines()
            if line in lines:
                return
            assert not any(entry.startswith("failed") for entry in lines), lines
        time.sleep(0.05)
    pytest.fail(f"no {line!r} in the driver's log: {path.read_text() if path.exists() else ''}")


def run_in_wineconsole(exe, display, tmp_path, settings, waits, steps):
    """The picker on three modules, started by the console driver in wineconsole with the
    driver's `settings` lines first and its `waits` lines after the menu is ready; each of
    `steps` is a real X key code to press, or a line of the driver's log to wait for.
    Returns the driver's log, the batch file and the key presses left for the next reader."""
    (tmp_path / "keldra.lib").write_bytes(
        library_bytes(f"M{m:02};Module {m:02};echo {m:02}>>ran.txt;" for m in range(1, 4))
    )
    script = [
        *settings,
        f"start {exe('tarnwick')}",
        "wait_cursor %d %d" % cursor_of(1),
        "note ready",
        *waits,
        "wait_exit",
        "input left.txt",
    ]
    (tmp_path / "script.txt").write_text("\n".join(script) + "\n", encoding="utf-8")
    env = dict(os.environ, DISPLAY=display)
    env.pop("TARNWICK_KEYS", None)
    log = tmp_path / "log.txt"
    console = subprocess.Popen(
        ["timeout", "60", "wineconsole", str(exe("console_driver")), "script.txt", "log.txt"],
        cwd=tmp_path,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        wait_log(log, "ready")
        for step in steps:
            if isinstance(step, str):
                wait_log(log, step)
                continue
            # The pointer on the window gives it the keys (there is no window manager).
            subprocess.run(["xdotool", "mousemove", "200", "150", "key", str(step)], env=env, check=True)
            time.sleep(0.2)
        wait_log(log, "done")
    finally:
        console.wait(timeout=60)
    presses = [record for record in read_input(tmp_path / "left.txt") if record[0] == 1]
    left = [(vk, scan, state & 0x100) for _, vk, scan, state, _ in presses]
    return log.read_text().splitlines(), (tmp_path / "keldra.bat").read_bytes(), left


def test_real_keys_in_wineconsole_move_mark_end_and_leave_the_rest(exe, display, tmp_path):
    log, batch, left = run_in_wineconsole(
        exe, display, tmp_path, [],
        ["wait_cursor %d %d" % cursor_of(2), "note moved",
         "wait_cursor %d %d" % cursor_of(3), "note moved again",
         "wait_text 4 2 →", "note marked"],
        [DOWN,  # the separate cursor key: no move, left for the next reader
         KP_2,  # keypad 2 with Num Lock off
         "moved",
         NUM_LOCK, KP_2,  # keypad 2 with Num Lock on
         "moved again",
         NUM_LOCK, TAB,
         "marked",
         RETURN])
    assert "exit 0" in log
    assert batch == b"echo 03>>ran.txt\r\n"
    # Left: the cursor key with its scan code and the extended flag (0x100), and both presses
    # of Num Lock (the console reports it as an extended key too); no key that a trap took.
    assert left == [(0x28, 0x50, 0x100), (0x90, 0x45, 0x100), (0x90, 0x45, 0x100)]


def test_real_keys_in_wineconsole_with_tarnwick_keys_any(exe, display, tmp_path):
    """TARNWICK_KEYS=any: the separate Down moves, Tab and Return count with Num Lock on, and
    none of them is left for the next reader; Num Lock's own presses are."""
    log, batch, left = run_in_wineconsole(
        exe, display, tmp_path, ["setenv TARNWICK_KEYS any"],
        ["wait_cursor %d %d" % cursor_of(2), "note moved", "wait_text 3 2 →", "note marked"],
        [DOWN,  # the separate cursor key
         "moved",
         NUM_LOCK, TAB,  # Tab with Num Lock on
         "marked",
         RETURN])  # Return with Num Lock on
    assert "exit 0" in log
    assert batch == b"echo 02>>ran.txt\r\n"
    assert left == [(0x90, 0x45, 0x100)]
