"""The picker on terminals of other sizes than 80 by 25, under pyte: a default window of
80 by 24 shows the whole menu and the error stop's report; a smaller one shows a notice,
behind which keys are read and dropped, and the end gives the terminal back whole."""

import signal

import pytest

from tarnwick_harness import (
    BLANK_ROW,
    FRAME,
    HIDE_CURSOR,
    MARKER,
    SHOW_CURSOR,
    TERMINAL_OWN_CURSOR,
    batch_lines,
    differences,
    mark,
    menu,
    module_record,
    library_bytes,
)

MODES = ["kitty", "legacy"]
PASTE_OFF = b"\x1b[?2004l"
CLEAR = b"\x1b[2J"
NOTICE_70_BY_23 = ["This menu needs a terminal of at least 80 columns by 24 rows; this one",
                   "is 70 by 23. Make the window larger."]


def thirty_four() -> bytes:
    return library_bytes([module_record(m) for m in range(1, 35)])


def check_rows(shown, wanted):
    wrong = differences(shown, wanted + [BLANK_ROW] * (25 - len(wanted)))
    assert wrong == [], "\n".join(wrong[:20])


def wait_notice(p):
    p.wait_until("the size notice",
                 lambda: [row.rstrip() for row in p.rows()[:2]] == NOTICE_70_BY_23)


def check_given_back(p, after: bytes):
    """Everything the end owes the terminal, sent after `after`."""
    out = p.output
    start = out.rindex(after) + len(after)
    end = out[start:]
    for sequence in (CLEAR, TERMINAL_OWN_CURSOR, SHOW_CURSOR, PASTE_OFF):
        assert sequence in end, f"{sequence!r} missing at the end: {end!r}"
    if HIDE_CURSOR in end:
        assert end.rindex(SHOW_CURSOR) > end.rindex(HIDE_CURSOR)
    assert p.cursor_shown()
    assert p.modes_restored()
    # The keyboard query goes out at the first key wait: a run that stops before it never
    # asks, and pushes (and pops) nothing.
    if p.mode == "kitty" and b"\x1b[?u\x1b[c" in out:
        assert end.count(b"\x1b[<u") == 1
    else:
        assert b"\x1b[<u" not in end


def key_until_end(p) -> int:
    """The error stop drops keys typed during its short pause: a key every little while
    until the program ends."""

    def key_and_look():
        if not p.ended():
            p.type(b"x")
        p.run.pump(0.2)
        return p.ended()

    p.wait_until("the end after a key", key_and_look)
    return p.finish()


@pytest.mark.parametrize("mode", MODES)
def test_80_by_24_shows_the_whole_menu_and_writes_the_marks(picker, folders, mode):
    run = folders[0]
    (run / "keldra.lib").write_bytes(thirty_four())
    p = picker(mode, rows=24)
    listed = {m: f"Module {m:02}" for m in range(1, 35)}
    check_rows(p.rows(), menu(listed)[:24])
    mark(p, 3)
    mark(p, 34)
    check_rows(p.rows(), menu(listed, [3, 34])[:24])
    p.press("enter")
    assert p.finish() == 0
    assert (run / "keldra.bat").read_bytes() == batch_lines("echo 03.1", "echo 34.1")
    check_rows(p.rows(), [])


@pytest.mark.parametrize("mode", MODES)
def test_80_by_24_shows_the_error_stop_report_and_hit_any_key(picker, folders, mode):
    p = picker(mode, rows=24, ready=False)
    p.wait_for_output(b"Hit any key to return to system")
    p.run.pump(0.2)
    rows = [row.rstrip() for row in p.rows()]
    message = "File not found in module TARNWICK at address 1100:0010"
    # The line ends below the frame scroll the terminal: the frame's last rows stay above.
    assert rows[-5:] == [FRAME[-1].rstrip(), "", message, "", "Hit any key to return to system"]
    assert rows[:20] == [line.rstrip() for line in FRAME[3:]]
    assert key_until_end(p) == 0
    assert p.cursor_shown() and p.modes_restored()


@pytest.mark.parametrize("mode", MODES)
def test_keys_behind_the_notice_are_dropped_until_the_menu_shows(picker, folders, mode):
    run = folders[0]
    (run / "keldra.lib").write_bytes(thirty_four())
    p = picker(mode, rows=23, columns=70, ready=False)
    wait_notice(p)
    p.press("tab", "down", "tab", "enter")
    p.run.pump(0.5)
    assert not p.ended(), "Enter behind the notice ended the choice"
    assert not (run / "keldra.bat").exists()
    p.run.resize(24, 80)
    p.wait_until("the menu after the resize",
                 lambda: p.rows()[0] == FRAME[0] + " " and p.cursor() == (2, 3)
                 and p.cursor_shown())
    assert all(MARKER not in row for row in p.rows()), "a Tab behind the notice left a mark"
    p.press("down", "tab", "enter")
    assert p.finish() == 0
    assert (run / "keldra.bat").read_bytes() == batch_lines("echo 02.1")


@pytest.mark.parametrize("mode", MODES)
def test_the_end_behind_the_notice_gives_the_terminal_back_whole(picker, folders, mode):
    (folders[0] / "keldra.lib").write_bytes(thirty_four())
    p = picker(mode, rows=23, columns=70, ready=False)
    wait_notice(p)
    p.run.pump(0.3)
    p.run.stop(signal.SIGTERM)
    assert p.finish() == 0
    assert all(row.strip() == "" for row in p.rows()), "the notice stayed on the screen"
    assert p.cursor() == (1, 1)
    check_given_back(p, b"is 70 by 23.")


@pytest.mark.parametrize("mode", MODES)
def test_an_error_stop_behind_the_notice_reports_on_a_cleared_terminal(picker, folders, mode):
    p = picker(mode, rows=23, columns=70, ready=False)
    p.wait_for_output(b"Hit any key to return to system")
    p.run.pump(0.2)
    rows = [row.rstrip() for row in p.rows()]
    assert rows[:4] == ["", "File not found in module TARNWICK at address 1100:0010", "",
                        "Hit any key to return to system"]
    assert key_until_end(p) == 0
    check_given_back(p, b"is 70 by 23.")
