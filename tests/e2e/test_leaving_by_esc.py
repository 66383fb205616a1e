"""Esc under TARNWICK_KEYS=any in a pseudo-terminal, legacy and kitty alike: the picker ends
without writing anything, an existing batch file stays exactly as it was, none is made, the
screen is cleared as at the normal end, and the exit status is 1. Without the setting Esc
is a key the picker does not take, as on the PC."""

import os

import pytest

from tarnwick_harness import (
    BLANK_ROW,
    KEYS,
    PUSH,
    batch_lines,
    library_bytes,
    mark,
    module_record,
)
from test_tarnwick import check_terminal_given_back

# What each kind of terminal sends for Esc, and for keys close to it.
ESC = {"legacy": b"\x1b", "kitty": b"\x1b[27u"}
OLD = b"echo old contents\r\n" * 40


def start(picker, folders, mode, keys, batch_there):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes([module_record(m) for m in range(1, 35)]))
    if batch_there:
        (run / "out.bat").write_bytes(OLD)
        os.utime(run / "out.bat", (1_000_000_000, 1_000_000_000))
    p = picker(mode, args=["out.bat"], keys=keys)
    if mode == "kitty":
        p.wait_until("the answer after the push",
                     lambda: PUSH in p.output and p.run.output.count(b"\x1b[c") >= 2)
    return p


def check_left_without_writing(p, folders, batch_there):
    run = folders[0]
    assert p.finish() == 1
    if batch_there:
        assert (run / "out.bat").read_bytes() == OLD
        assert os.stat(run / "out.bat").st_mtime == 1_000_000_000
        assert sorted(os.listdir(run)) == ["keldra.lib", "out.bat"]
    else:
        assert os.listdir(run) == ["keldra.lib"]
    assert p.rows() == [BLANK_ROW] * 25 and p.cursor() == (1, 1)
    check_terminal_given_back(p)


@pytest.mark.parametrize("batch_there", [True, False], ids=["existing batch file", "no batch file"])
@pytest.mark.parametrize("esc", [("legacy", b"\x1b"), ("kitty", b"\x1b[27u"), ("kitty", b"\x1b[27;129u"),
                                 ("kitty", b"\x1b[27;65u")],
                         ids=["legacy", "kitty", "kitty, Num Lock on", "kitty, Caps Lock on"])
def test_esc_leaves_without_writing_and_status_1(picker, folders, esc, batch_there):
    mode, data = esc
    p = start(picker, folders, mode, "any", batch_there)
    mark(p, 2)
    p.type(data)
    check_left_without_writing(p, folders, batch_there)


@pytest.mark.parametrize("mode", ["legacy", "kitty"])
def test_esc_is_told_from_the_keys_that_begin_with_it(picker, folders, mode):
    # A cursor key's sequence, and in kitty Esc with a modifier, do not leave.
    p = start(picker, folders, mode, "any", False)
    others = [KEYS[mode]["down"]] + ([b"\x1b[27;2u", b"\x1b[27;5u", b"\x1b[27;3u"] if mode == "kitty" else [])
    for data in others:
        p.type(data)
    p.wait_cursor(3, 3)
    p.type(KEYS[mode]["tab"])
    p.wait_marker(3, 2)
    p.type(ESC[mode])
    check_left_without_writing(p, folders, False)


@pytest.mark.parametrize("mode", ["legacy", "kitty"])
@pytest.mark.parametrize("keys", [None, "pc"], ids=["unset", "pc"])
def test_without_the_setting_esc_does_nothing(picker, folders, mode, keys):
    p = start(picker, folders, mode, keys, True)
    p.type(ESC[mode])
    mark(p, 2)
    p.press("enter")
    assert p.finish() == 0
    assert (folders[0] / "out.bat").read_bytes() == batch_lines("echo 02.1")
