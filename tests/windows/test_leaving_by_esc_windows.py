"""Esc on wine's console, through console_driver.exe: with TARNWICK_KEYS=any it ends the
picker without writing anything (an existing batch file stays as it was, none is made) and
with exit status 1, and the key is not given back to the command interpreter; without the
setting Esc is a key the picker does not take, left for the command interpreter."""

import pytest

from console_harness import CAPSLOCK, NUMLOCK, read_input
from tarnwick_harness import cursor_of, library_bytes

ESC = (0x1B, 0x01, 0, 0x1B)
OLD = b"echo old contents\r\n" * 40


def with_locks(record, state):
    vk, scan, own, ch = record
    return vk, scan, own | state, ch


def library() -> bytes:
    return library_bytes(f"M{m:02};Module {m:02};echo {m:02};" for m in range(1, 35))


@pytest.mark.parametrize("batch_there", [True, False], ids=["existing batch file", "no batch file"])
@pytest.mark.parametrize("locks", [0, NUMLOCK, CAPSLOCK], ids=["no lock", "Num Lock", "Caps Lock"])
def test_esc_with_the_setting_leaves_without_writing_and_status_1(console, tmp_path, batch_there, locks):
    (tmp_path / "keldra.lib").write_bytes(library())
    if batch_there:
        (tmp_path / "out.bat").write_bytes(OLD)
    run = console()
    run.setenv("TARNWICK_KEYS", "any")
    run.start("out.bat")
    run.wait_cursor(*cursor_of(1))
    run.press("tab")
    run.wait_text(2, 2, "→")
    run.key(with_locks(ESC, locks))
    run.command("wait_exit")
    run.command("input left.txt")
    assert "exit 1" in run.run()
    if batch_there:
        assert (tmp_path / "out.bat").read_bytes() == OLD
    else:
        assert not (tmp_path / "out.bat").exists()
    assert read_input(tmp_path / "left.txt") == [], "Esc, or its release, was given back"


def test_esc_without_the_setting_is_left_for_the_command_interpreter(console, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(library())
    run = console()
    run.start("out.bat")
    run.wait_cursor(*cursor_of(1))
    run.key(ESC)
    run.press("tab")
    run.wait_text(2, 2, "→")
    run.press("enter")
    run.command("wait_exit")
    run.command("input left.txt")
    assert "exit 0" in run.run()
    assert (tmp_path / "out.bat").read_bytes() == b"echo 01\r\n"
    assert read_input(tmp_path / "left.txt") == [(1, *ESC), (0, *ESC)]
