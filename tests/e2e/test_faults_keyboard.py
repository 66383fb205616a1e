"""The keyboard as the picker's library (KELDRA=KYBD: or CONS:): until the traps are armed
every key belongs to the library read, so a library typed in whole arrives whole and in
order, and a Ctrl-Z ends it. Typed into a real pseudo-terminal, ten runs in a row."""

import os
import pathlib
import time

import pytest

from key_harness import PtyProgram
from tarnwick_harness import KEYS, LEGACY_ANSWER, batch_lines, differences, menu

READ = 0  # the number of the read system call on x86-64 and most others


def reading_standard_input(pid: int) -> bool:
    """True while the process is blocked in a read of standard input (or of a copy of it)."""
    proc = pathlib.Path(f"/proc/{pid}")
    try:
        words = (proc / "syscall").read_text().split()
        if len(words) < 2 or words[0] != str(READ):
            return False
        return os.readlink(proc / "fd" / str(int(words[1], 16))) == os.readlink(proc / "fd" / "0")
    except (FileNotFoundError, PermissionError, ValueError):
        return False


@pytest.mark.parametrize("device, answer, runs", [
    pytest.param("KYBD:", LEGACY_ANSWER, 10, id="KYBD-legacy"),
    pytest.param("cons:", LEGACY_ANSWER, 3, id="cons-legacy"),
    pytest.param("KYBD:", None, 3, id="KYBD-no-answer"),  # a terminal that answers nothing
])
def test_a_library_typed_on_the_keyboard_arrives_whole_and_in_order(program, tmp_path, device,
                                                                  answer, runs):
    if not pathlib.Path("/proc/self/syscall").exists():
        pytest.skip("/proc/PID/syscall is missing: cannot tell when the library read waits")
    keys = KEYS["legacy"]
    for attempt in range(runs):
        folder = tmp_path / f"run{attempt}"
        folder.mkdir()
        run = PtyProgram(["env", f"KELDRA={device}", str(program("tarnwick"))], folder, answer)
        try:
            # Typed once the library read waits for the keyboard, a line at a time.
            for line in [b"A;Typed;x;\r", b"B;Two;y;\r", b"\x1a"]:
                run.wait_until("the library read", lambda: reading_standard_input(run.proc.pid))
                run.type(line)
                time.sleep(0.01)
            wanted = menu({1: "Typed", 2: "Two"})
            run.wait_until("the menu of both typed records", lambda: not differences(
                list(run.screen.display), wanted) and not run.screen.cursor.hidden)
            run.type(keys["tab"] + keys["down"] + keys["tab"] + keys["enter"])
            assert run.finish() == 0, f"run {attempt + 1}"
            assert (folder / "keldra.bat").read_bytes() == batch_lines("x", "y"), f"run {attempt + 1}"
        finally:
            run.close()
