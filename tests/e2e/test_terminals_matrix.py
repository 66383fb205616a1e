"""The picker in real terminals under Xvfb, with real key events: which keys move the
cursor, mark and end the choice, with Num Lock and Caps Lock set both ways, at 80 by 24
and 80 by 25, and that each terminal is given back. Where the cursor and the marks stand is
also asked of the terminal itself (its cursor position report), not only read from the
picker's bytes. `make check` runs the xterm, kitty and st rows; `make check-terminals`
(KELDRA_TERMINALS=all) runs every row."""

import os
import time

import pytest

from tarnwick_harness import batch_lines, library_bytes, module_record
from terminal_matrix import FOCUS_SETTLE, MARKER, ShellTerminalRun, TerminalRun, Xvfb, effect

CURSOR_SHOWN = b"\x1b[3 q\x1b[?25h"  # the wait loop shows the menu's cursor

# Three steps down first, so that no arrow of a block meets the menu's edge.
START = ["KP2", "KP2", "KP2"]
# The keys tried in each lock state: the keypad's arrows, the separate cursor keys, the
# keypad's arrows with Ctrl and Shift, Tab plain and with Shift and Ctrl. A step down comes
# before each Tab, so that a mark never falls on a mark (which would change no cell).
# Two more steps down at its start keep its marks off the rows of the block before, even
# when a key of it moved nothing.
BLOCK = ["KP2", "KP2", "KP2", "KP6", "KP8", "KP4", "Down", "Up", "Ctrl+KP2", "Shift+KP8", "KP2",
         "Tab", "KP2", "Shift+Tab", "KP2", "Ctrl+Tab"]
# At 80 by 24: the locks off, then Num Lock on. At 80 by 25: Caps Lock on, then both.
# Each run ends with both locks off: Tab, keypad Enter, Return.
END = ["KP2", "Tab", "KPEnter", "Return"]
RUNS = {
    24: START + BLOCK + ["NumLock"] + BLOCK + ["NumLock"] + END,
    25: START + ["CapsLock"] + BLOCK + ["NumLock"] + BLOCK + ["NumLock", "CapsLock"] + END,
}

# What each key did, one word a key, for each terminal and size: "-" nothing, "mark", "end",
# or the way the cursor moved. A run stops at its "end". "|" only separates the parts.
MOVES = "down down down right up left"


def legacy(ctrl_keypad_num_lock="down", keypad_enter="end") -> dict:
    """A terminal without the kitty protocol: it cannot tell the keypad from the cursor keys
    nor show the locks, so every arrow moves (the keypad's as digits with Num Lock on), Tab
    and Ctrl+Tab (a plain Tab there) mark in every lock state, and keypad Enter is what it
    sends: a CR, which ends the choice, or an LF, which is the keypad's Enter and does not."""
    off = f"{MOVES} down up down up down mark down - down mark"
    num = f"{MOVES} down up {ctrl_keypad_num_lock} up down mark down - down mark"
    end = "down mark end" if keypad_enter == "end" else "down mark - end"
    return {24: f"down down down | {off} | - | {num} | - | {end}",
            25: f"down down down | - | {off} | - | {num} | - - | {end}"}


EXPECTED = {
    "xterm": legacy(),
    # rxvt-unicode sends its own forms for Ctrl+keypad arrows (SS3 a..d) and Shift+arrows
    # (CSI a..d), and SS3 x for Shift+keypad 8: all move.
    "rxvt-unicode": legacy(),
    # st sends NUL for Ctrl+keypad 2 with Num Lock on (Ctrl+2, as Ctrl+Space): no arrow.
    "st": legacy(ctrl_keypad_num_lock="-"),
    # VTE.
    "lxterminal": legacy(),
    # tmux in xterm sends LF for keypad Enter with Num Lock off: the keypad's Enter.
    "tmux": legacy(keypad_enter="-"),
    # kitty names every key: the keypad's arrows move in every state, the cursor keys
    # don't, Tab marks and Return ends only with no modifier and both locks off, and
    # keypad Enter is no Return.
    "kitty": {
        24: f"down down down | {MOVES} - - down up down mark down - down - | - |"
            f" {MOVES} - - down up down - down - down - | - | down mark - end",
        25: f"down down down | - | {MOVES} - - down up down - down - down - | - |"
            f" {MOVES} - - down up down - down - down - | - - | down mark - end",
    },
}

# make check runs the rows of xterm, kitty and st (which takes the kitty protocol's query for
# a cursor move); KELDRA_TERMINALS=all (make check-terminals) all.
TERMINALS = (sorted(EXPECTED) if os.environ.get("KELDRA_TERMINALS") == "all"
             else ["kitty", "st", "xterm"])


def words(text: str) -> list:
    return [w for w in text.split() if w != "|"]


def module_at(row: int, column: int) -> int:
    return row - 1 + (17 if column > 35 else 0)


@pytest.fixture
def x_server():
    x = Xvfb()
    yield x
    x.close()


@pytest.mark.parametrize("rows", [24, 25])
@pytest.mark.parametrize("name", TERMINALS)
def test_terminal_keys_move_mark_and_end(program, tmp_path, x_server, name, rows):
    folder = tmp_path / "run"
    notes = tmp_path / "notes"
    folder.mkdir()
    notes.mkdir()
    (folder / "keldra.lib").write_bytes(library_bytes([module_record(m) for m in range(1, 35)]))
    run = TerminalRun(x_server, name, rows, program("tarnwick"), folder, notes)
    try:
        run.wait_ready()
        assert run.screen.lines == rows
        # The whole menu shows, at 80 by 24 too: its frame's first and last rows.
        run.update()
        shown = run.screen.display
        assert shown[0].startswith("┌──┬") and shown[22].startswith("└──"), "\n".join(shown)
        seen = []
        marked = []
        state = run.state()
        assert state[:3] == (2, 3, 0), f"{name}: the menu's cursor is not at module 1"
        assert run.terminal_cursor() == (2, 3), f"{name}: the terminal's cursor is elsewhere"
        for key in RUNS[rows]:
            run.press(key)
            run.wait_quiet()
            after = run.state()
            seen.append(effect(state, after))
            if seen[-1] == "mark":
                marked.append(module_at(after[0], after[1]))
                # The terminal's cursor stands just right of the mark it drew.
                assert run.terminal_cursor() == after[:2], f"{name}: after {key}"
            state = after
            if state[3]:
                break
        wanted = words(EXPECTED[name][rows])
        table = "\n".join(f"{key:10} {s:6} {w}" for key, s, w in zip(RUNS[rows], seen, wanted))
        assert seen == wanted, f"{name} at 80x{rows}: key, seen, wanted\n{table}"
        # The batch file has the marked modules' lines, in marking order.
        assert (folder / "keldra.bat").read_bytes() == batch_lines(
            *[f"echo {m:02}.1" for m in marked])
        assert (notes / "status").read_text().strip() == "0"
        assert run.given_back() == []
    finally:
        run.close()


def start_in(x_server, tmp_path, make, name, program, env=None, before=""):
    folder = tmp_path / "run"
    notes = tmp_path / "notes"
    folder.mkdir()
    notes.mkdir()
    (folder / "keldra.lib").write_bytes(library_bytes([module_record(m) for m in range(1, 35)]))
    return folder, notes, make(x_server, name, 25, program("tarnwick"), folder, notes, env, before)


# A cursor place that the shell saved (ESC 7) before the picker started: st restores it for
# the kitty protocol's query, as it restores the top left without one.
SAVED_CURSOR = "printf '\\033[10;20H\\0337'; clear\n"


@pytest.mark.parametrize("before", ["", SAVED_CURSOR], ids=["cleared", "saved-cursor"])
@pytest.mark.parametrize("name", TERMINALS)
def test_terminal_marks_stand_beside_the_modules_of_the_batch_file(program, tmp_path, x_server,
                                                                   name, before):
    """Keypad 2, Tab, keypad 6, Tab, Enter: the terminal's own cursor report puts the cursor
    at module 1 at the start and just right of each mark, beside modules 2 and 19, the
    modules that the batch file holds."""
    folder, notes, run = start_in(x_server, tmp_path, TerminalRun, name, program, before=before)
    try:
        run.wait_ready()
        assert run.terminal_cursor() == (2, 3)
        places = []
        for key in ["KP2", "Tab", "KP6", "Tab"]:
            run.press(key)
            run.wait_quiet()
            places.append(run.terminal_cursor())
        assert places == [(3, 3), (3, 3), (3, 40), (3, 40)]
        run.update()
        assert [run.screen.display[2][1], run.screen.display[2][38]] == [MARKER, MARKER]
        run.press("Return")
        run.wait_until("the end", run.ended)
        assert (folder / "keldra.bat").read_bytes() == batch_lines("echo 02.1", "echo 19.1")
    finally:
        run.close()


def test_terminal_kitty_with_tarnwick_keys_any(program, tmp_path, x_server):
    """A keyboard without a keypad and Num Lock on: with TARNWICK_KEYS=any the separate Down
    moves, and Tab and Return count with Num Lock on."""
    folder, notes, run = start_in(x_server, tmp_path, TerminalRun, "kitty", program,
                                  {"TARNWICK_KEYS": "any"})
    try:
        run.wait_ready()
        state = run.state()
        assert state[:3] == (2, 3, 0)
        seen = []
        for key in ["Down", "NumLock", "Tab", "Return"]:
            run.press(key)
            run.wait_quiet()
            after = run.state()
            seen.append(effect(state, after))
            state = after
            if state[3]:
                break
        assert seen == ["down", "-", "mark", "end"], seen
        assert (folder / "keldra.bat").read_bytes() == batch_lines("echo 02.1")
        assert (notes / "status").read_text().strip() == "0"
        assert run.given_back() == []
    finally:
        run.close()


@pytest.mark.parametrize("name", ["kitty", "xterm"])
def test_terminal_ctrl_z_stops_the_picker_and_fg_goes_on(program, tmp_path, x_server, name):
    """Ctrl-Z in the menu of the picker run by an interactive bash: the shell's prompt comes,
    a command runs at it, `fg` repaints the menu with its mark, and Tab and Return finish."""
    folder, notes, run = start_in(x_server, tmp_path, ShellTerminalRun, name, program)
    try:
        run.wait_until("the shell's prompt", lambda: run.output().rstrip(b" ").endswith(b"$"))
        run.x.xdotool("mousemove", "40", "40")
        time.sleep(FOCUS_SETTLE)
        run.type_line("tarnwick")
        run.wait_until("the menu's cursor", lambda: CURSOR_SHOWN in run.output())
        time.sleep(FOCUS_SETTLE)
        run.press("KP2")
        run.press("Tab")
        run.wait_until("the mark", lambda: run.output().count(MARKER.encode()) == 1)
        run.wait_quiet()
        before_stop = len(run.output())
        run.press("Ctrl+z")
        run.wait_until("the job stopped", lambda: b"Stopped" in run.output()[before_stop:])
        run.wait_prompt(before_stop)
        stopped = run.output()[before_stop:]
        # The terminal given back for the stop: its own cursor, paste off, kitty's flags popped.
        for sequence in [b"\x1b[?25h", b"\x1b[0 q", b"\x1b[?2004l"]:
            assert sequence in stopped, (sequence, stopped)
        if name == "kitty":
            assert b"\x1b[<u" in stopped
        run.type_line("touch between")
        run.wait_until("the command at the prompt", lambda: (folder / "between").exists())
        before_fg = len(run.output())
        run.type_line("fg")
        run.wait_until("the menu repainted",
                       lambda: CURSOR_SHOWN in run.output()[before_fg:]
                       and MARKER.encode() in run.output()[before_fg:])
        run.wait_quiet()
        run.update()
        assert (run.screen.cursor.y + 1, run.screen.cursor.x + 1) == (3, 3)
        run.press("Tab")
        run.press("Return")
        run.wait_until("the batch file", lambda: (folder / "keldra.bat").exists()
                       and run.output().rstrip(b" ").endswith(b"$"))
        assert (folder / "keldra.bat").read_bytes() == batch_lines("echo 02.1", "echo 02.1")
    finally:
        run.close()
