"""tarnwick.exe on wine's console: the menu cell for cell, the exact keypad rules with real
scan codes and lock states, the batch file run by cmd, and the keys that no trap took left
in the input buffer for the command interpreter."""

import shutil

import pytest

from console_harness import (
    CAPSLOCK,
    LEFT_ALT,
    LEFT_CTRL,
    NUMLOCK,
    RIGHT_CTRL,
    SHIFT,
    read_dump,
    read_input,
    with_state,
)
from tarnwick_harness import cursor_of, library_bytes, menu, step


def library(count: int) -> bytes:
    return library_bytes(f"M{m:02};Module {m:02};echo {m:02}>>ran.txt;" for m in range(1, count + 1))


def listed(count: int) -> dict:
    return {m: f"Module {m:02}" for m in range(1, count + 1)}


def check_rows(rows, wanted):
    bad = [f"row {r + 1}: {rows[r]!r} wanted {wanted[r]!r}" for r in range(25) if rows[r] != wanted[r]]
    assert not bad, "\n".join(bad)


def test_menu_marks_and_the_batch_file_in_marking_order(console, wine, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(library(34))
    run = console()
    run.command("cursor 50 1")  # the console's own cursor, given back at the end
    run.start("out.bat")
    run.wait_cursor(*cursor_of(1))
    first = run.dump()
    for m, moves in ((5, ["down"] * 4), (1, ["up"] * 4), (22, ["right", "down", "down", "down", "down"])):
        for name in moves:
            run.press(name)
        run.wait_cursor(*cursor_of(m))
        run.press("tab")
        row, column = cursor_of(m)
        run.wait_text(row, column - 1, "→")
    run.press("left")
    run.wait_cursor(*cursor_of(5))
    run.press("tab")
    run.wait_text(6, 2, "→")
    marked = run.dump()
    run.press("enter")
    run.command("wait_exit")
    last = run.dump()
    log = run.run()
    assert "exit 0" in log

    rows, cursor = read_dump(first)
    check_rows(rows, menu(listed(34)))
    assert cursor == (2, 3, 1, 25)  # scan lines 4 to 5 of the eight: a quarter of the cell
    rows, cursor = read_dump(marked)
    check_rows(rows, menu(listed(34), marks=(5, 1, 22)))
    rows, cursor = read_dump(last)
    assert rows == [" " * 80] * 25  # the picker clears the screen at its end
    assert cursor == (1, 1, 1, 50)
    assert (tmp_path / "out.bat").read_bytes() == b"echo 05>>ran.txt\r\necho 01>>ran.txt\r\n" \
        b"echo 22>>ran.txt\r\necho 05>>ran.txt\r\n"
    done = wine("cmd", "/c", "out.bat", cwd=tmp_path)
    assert done.returncode == 0
    assert (tmp_path / "ran.txt").read_bytes() == b"05\r\n01\r\n22\r\n05\r\n"


# Keys that move: the keypad arrows with and without Num Lock, with any Shift, Ctrl or Alt.
MOVING = [
    (with_state("down", 0), "down"),
    (with_state("kp2", 0), "down"),
    (with_state("down", SHIFT), "down"),
    (with_state("kp2", SHIFT), "down"),
    (with_state("down", LEFT_CTRL), "down"),
    (with_state("kp2", RIGHT_CTRL), "down"),
    (with_state("down", LEFT_ALT), "down"),
    (with_state("down", CAPSLOCK), "down"),
    (with_state("right", 0), "right"),
    (with_state("kp4", 0), "left"),
    (with_state("kp6", LEFT_CTRL), "right"),
    (with_state("up", SHIFT | LEFT_CTRL), "up"),
    (with_state("kp8", LEFT_ALT), "up"),
]

# Keys that do nothing on the menu and stay for the next reader: the separate cursor keys,
# Tab and Enter with a modifier or a lock, keypad Enter, letters, Ctrl+C.
IDLE = [
    with_state("cursor_down", 0),
    with_state("cursor_right", NUMLOCK),
    with_state("cursor_up", SHIFT),
    with_state("tab", SHIFT),
    with_state("tab", LEFT_CTRL),
    with_state("tab", LEFT_ALT),
    with_state("tab", CAPSLOCK),
    with_state("tab", NUMLOCK),
    with_state("enter", SHIFT),
    with_state("enter", RIGHT_CTRL),
    with_state("enter", LEFT_ALT),
    with_state("enter", CAPSLOCK),
    with_state("enter", NUMLOCK),
    with_state("keypad_enter", 0),
    with_state("keypad_enter", NUMLOCK),
    with_state("a", 0),
    with_state("ctrl_c", 0),
]


def test_the_keypad_rules_and_the_keys_left_for_the_command_interpreter(console, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(library(34))
    run = console()
    run.start()
    place = cursor_of(1)
    run.wait_cursor(*place)
    for record, move in MOVING:
        run.key(record)
        place = step(place, move)
        run.wait_cursor(*place)
    # The idle keys, then one that moves: when it shows, the idle ones were handled before it.
    for record in IDLE:
        run.key(record)
    run.press("up")
    place = step(place, "up")
    run.wait_cursor(*place)
    screen = run.dump()
    run.press("enter")
    run.command("wait_exit")
    run.command("input left.txt")
    assert "exit 0" in run.run()

    rows, _ = read_dump(screen)
    check_rows(rows, menu(listed(34)))  # no mark, whatever Tab looked like
    assert (tmp_path / "keldra.bat").read_bytes() == b""  # Enter with no mark: an empty file
    left = read_input(tmp_path / "left.txt")
    # Seventeen keys were left: the first 15, as many as the PC's type-ahead buffer held, in
    # typing order; the last two are dropped.
    assert len(IDLE) > 15
    wanted = []
    for vk, scan, state, ch in IDLE[:15]:
        wanted += [(1, vk, scan, state, ch), (0, vk, scan, state, ch)]
    assert left == wanted


def test_keys_left_over_are_read_by_set_p_in_the_calling_batch_file(console, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(library(3))
    (tmp_path / "pick.bat").write_bytes(
        b"@echo off\r\ntarnwick.exe\r\nset /p ANSWER=\r\necho [%ANSWER%]>answer.txt\r\n"
    )
    run = console()
    shutil.copy(run.exe("tarnwick"), tmp_path / "tarnwick.exe")
    run.command("start cmd /c pick.bat")
    run.wait_cursor(*cursor_of(1))
    run.press("h")
    run.press("i")
    run.key(with_state("enter", SHIFT))  # no trap takes it: it ends set /p's line
    run.press("tab")
    run.wait_text(2, 2, "→")
    run.press("enter")
    run.command("wait_exit")
    assert "exit 0" in run.run()
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo 01>>ran.txt\r\n"
    assert (tmp_path / "answer.txt").read_bytes() == b"[hi]\r\n"


def test_a_console_under_24_rows_shows_the_notice(console, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(library(3))
    run = console(rows=23)
    run.start()
    run.wait_text(1, 1, "This menu needs a console window of at least 80 columns by 24 rows; this")
    shown = run.dump()
    run.press("enter")  # dropped unseen behind the notice: the run goes on
    run.command("sleep 300")
    run.command("running")
    run.command("terminate")
    run.command("wait_exit")
    assert run.run()[0] == "running"
    rows, cursor = read_dump(shown)
    # The notice wrapped to the window's width.
    notice = ("This menu needs a console window of at least 80 columns by 24 rows; this one is 80 by 23."
              " Make the window larger.")
    assert rows[0].rstrip() + " " + rows[1].rstrip() == notice
    assert rows[2:] == [" " * 80] * (len(rows) - 2)
    assert cursor[2] == 0  # hidden


@pytest.mark.parametrize("notice", ["from-the-start", "window-shrinks-on-the-menu"])
def test_keys_typed_behind_the_notice_are_dropped_not_left_for_the_command_interpreter(
    console, tmp_path, notice
):
    (tmp_path / "keldra.lib").write_bytes(library(3))
    run = console(rows=23 if notice == "from-the-start" else 25)
    run.start()
    if notice == "window-shrinks-on-the-menu":
        run.wait_cursor(*cursor_of(1))
        # Keys typed as the window shrinks reach the picker in one read with the resize,
        # before the notice shows: the menu can no longer be seen.
        run.command("suspend")
        run.command("window 23 80")
        for name in ("x", "tab"):
            run.press(name)
        run.command("resume")
    run.wait_text(1, 1, "This menu needs")
    for name in ("h", "i", "tab", "enter"):
        run.press(name)
    run.command("sleep 300")
    run.command("window 25 80")
    run.wait_cursor(*cursor_of(1))
    screen = run.dump()
    run.press("a")  # no trap takes it: it stays for the next reader
    run.press("enter")
    run.command("wait_exit")
    run.command("input left.txt")
    assert "exit 0" in run.run()
    rows, _ = read_dump(screen)
    check_rows(rows, menu(listed(3)))  # no Tab behind the notice marked anything
    assert (tmp_path / "keldra.bat").read_bytes() == b""
    a = with_state("a", 0)
    assert read_input(tmp_path / "left.txt") == [(1, *a), (0, *a)]


def test_a_console_of_24_rows_shows_the_menu_rows_1_to_24(console, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(library(3))
    run = console(rows=24)
    run.start()
    run.wait_cursor(*cursor_of(1))
    shown = run.dump()
    run.press("enter")
    run.command("wait_exit")
    assert "exit 0" in run.run()
    rows, _ = read_dump(shown)
    assert rows[:24] == menu(listed(3))[:24]


def test_the_error_stop_reports_below_and_waits_for_one_key(console, tmp_path):
    run = console()
    run.start()  # no keldra.lib
    run.wait_text(25, 1, "Hit any key to return to system")
    run.press("a")  # typed during the pause: dropped
    run.command("sleep 1000")
    run.command("running")
    run.press("x")
    run.command("wait_exit")
    last = run.dump()
    log = run.run()
    assert log[:2] == ["running", "exit 0"]
    rows, _ = read_dump(last)
    assert "File not found in module TARNWICK at address 1100:0010" in "\n".join(rows)


def read_whole(path) -> tuple:
    """The buffer's rows (blanks cut at the end), the window's first and last row and the
    cursor's row, counted from 1 in the buffer."""
    lines = path.read_text(encoding="utf-8").splitlines()
    _, top, bottom = lines[-2].split()
    _, row, _ = lines[-1].split()
    return lines[:-2], int(top), int(bottom), int(row)


@pytest.mark.parametrize("standard_input", ["console", "nul"])
def test_the_error_report_stays_below_the_menu_in_a_console_with_history(
    console, tmp_path, standard_input
):
    # A console with history: the window has followed 60 lines down its buffer.
    run = console()
    run.command("buffer 300")
    run.command("lines 60")
    if standard_input == "console":
        run.start()  # no keldra.lib
        run.wait_text(25, 1, "Hit any key to return to system")
        run.command("sleep 700")
        run.press("x")
    else:
        shutil.copy(run.exe("tarnwick"), tmp_path / "tarnwick.exe")
        run.command("start cmd /c tarnwick.exe < nul")
    run.command("wait_exit")
    run.command("whole buffer.txt")
    assert "exit 0" in run.run()

    rows, top, bottom, cursor_row = read_whole(tmp_path / "buffer.txt")
    # The cursor stood on row 61 below the history, the window on rows 37 to 61: the history
    # above it is kept, the menu where the window stood, the report below it, and nothing is
    # drawn over them at the end.
    assert rows[:36] == [f"line {n}" for n in range(1, 37)]
    assert rows[36:60] == [row.rstrip() for row in menu()[:24]]
    report = ["File not found in module TARNWICK at address 1100:0010"]
    if standard_input == "console":
        report += ["", "Hit any key to return to system"]
    assert rows[60 : 60 + len(report)] == report
    assert not any(rows[60 + len(report) :])
    # The cursor on the line after the report, the report in the window.
    assert cursor_row == 61 + len(report)
    assert top <= 61 and cursor_row <= bottom


def test_a_write_failure_report_reads_whole_below_the_cursor(console, tmp_path):
    """A batch file in a folder that is not there: the report starts on the row below the
    menu's cursor, and no menu text runs on after its lines."""
    (tmp_path / "keldra.lib").write_bytes(library(34))
    run = console()
    run.start("nodir\\out.bat")
    run.wait_cursor(*cursor_of(1))
    for _ in range(3):
        run.press("down")
    run.wait_cursor(*cursor_of(4))
    run.press("tab")
    run.wait_text(5, 2, "→")
    run.press("enter")
    run.wait_text(8, 1, "Hit any key to return to system")
    run.command("sleep 700")
    at_report = run.dump()
    run.press("x")
    run.command("wait_exit")
    last = run.dump()
    assert "exit 0" in run.run()
    wanted = menu(listed(34), marks=[4])
    message = "Path not found in module TARNWICK at address 1100:0002"
    # Row 9, where the key's line end leaves the cursor for cmd's prompt, is blank too.
    for row, text in [(6, message), (7, ""), (8, "Hit any key to return to system"), (9, "")]:
        wanted[row - 1] = text.ljust(80)
    rows, _ = read_dump(at_report)
    check_rows(rows, wanted)
    rows, cursor = read_dump(last)
    check_rows(rows, wanted)
    assert cursor[:2] == (9, 1)


def test_a_view_scrolled_back_keeps_the_history_and_the_menu_where_it_was_drawn(
    console, tmp_path
):
    (tmp_path / "keldra.lib").write_bytes(library(34))
    run = console()
    run.command("buffer 300")
    run.command("lines 60")
    run.start()
    run.wait_text(1, 1, "┌──┬")
    run.wait_cursor(*cursor_of(1))
    # The mouse wheel, three notches: the view goes 9 rows back into the history.
    run.command("view -9")
    run.command("sleep 300")
    run.press("down")
    run.command("sleep 500")
    run.command("whole moved.txt")
    run.press("tab")
    run.press("enter")
    run.command("wait_exit")
    assert "exit 0" in run.run()

    rows, top, bottom, cursor_row = read_whole(tmp_path / "moved.txt")
    # The window stood on rows 37 to 61: every history row stays as it was, the menu is
    # drawn again nowhere, and the key moved the cursor in the menu where it stands.
    assert rows[:36] == [f"line {n}" for n in range(1, 37)]
    assert rows[36:61] == [row.rstrip() for row in menu(listed(34))]
    assert cursor_row == 37 + cursor_of(2)[0] - 1
    assert not any(rows[61:])
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo 02>>ran.txt\r\n"


def test_keys_typed_before_the_traps_are_armed_stay_enter_included(console, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(library(3))
    run = console()
    early = [with_state("h", 0), with_state("enter", 0), with_state("tab", 0)]
    for record in early:  # in the buffer before the picker starts: no trap was armed for them
        run.key(record)
    run.start()
    run.wait_cursor(*cursor_of(1))
    screen = run.dump()
    run.press("down")
    run.wait_cursor(*cursor_of(2))
    run.press("tab")
    run.wait_text(3, 2, "→")
    run.press("enter")
    run.command("wait_exit")
    run.command("input left.txt")
    assert "exit 0" in run.run()
    rows, _ = read_dump(screen)
    check_rows(rows, menu(listed(3)))  # the early Tab marked nothing, the early Enter ended nothing
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo 02>>ran.txt\r\n"
    wanted = []
    for vk, scan, state, ch in early:
        wanted += [(1, vk, scan, state, ch), (0, vk, scan, state, ch)]
    assert read_input(tmp_path / "left.txt") == wanted
