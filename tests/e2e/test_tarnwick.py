"""The picker, build/tarnwick, end to end: run in its own folder in a real pseudo-terminal
under pyte (answering the keyboard query as kitty or as a legacy terminal) and under
tmux, driven with the bytes real terminals send; every cell of the menu and every byte
of the batch file are checked."""

import os
import signal
import subprocess
import time

import pytest

from key_harness import QUERY
from tarnwick_harness import (
    BLANK_ROW,
    HIDE_CURSOR,
    POP,
    PUSH,
    SHOW_CURSOR,
    TERMINAL_OWN_CURSOR,
    batch_lines,
    cursor_of,
    differences,
    library_bytes,
    mark,
    menu,
    module_record,
    screen_after,
)

MODES = ["kitty", "legacy"]
UNDERLINE_CURSOR = b"\x1b[3 q"


def check_screen(shown, wanted):
    wrong = differences(shown, wanted)
    assert wrong == [], "\n".join(wrong[:20])


def lines_of(m: int, commands: int = 1) -> list:
    return [f"echo {m:02}.{k}" for k in range(1, commands + 1)]


def thirty_four():
    return [module_record(m) for m in range(1, 35)]


# ---------------------------------------------------------------------------------------
# The frame and the listing

LEFT_34 = "Left column, exactly 34 characters"
LEFT_40 = "Left column, forty characters long: 0123"
RIGHT_34 = "Right column: thirty-four chars ..."[:34]
RIGHT_40 = "Right column, a forty-character text!!!!"
LEFT_35 = "Back up the files changed since then"[:35]
assert len(LEFT_35) == 35
assert len(LEFT_34) == len(RIGHT_34) == 34 and len(LEFT_40) == len(RIGHT_40) == 40

# A title (pyte takes any byte after the 2 for the ";" no description can hold), a screen
# of E's, a reset and a cursor move, if the ESC bytes reached the terminal.
CONTROLS = b"Ring\x07 \x1b]2:pwned\x1b\\ \x1b#8\x1bc\x1b[9A end"
CONTROLS_SHOWN = "Ring ←]2:pwned←\\ ←#8←c←[9A end"  # the bell writes nothing; ESC shows as ←
TWO_ESCAPES = b"\x1b\x1b" + b"E" * 40

LISTINGS = [
    pytest.param(
        ["BACKUP;Back up the documents folder;xcopy c:\\docs a:\\ /s;",
         "DIAL;Dial the office;ATDT 555 0199;",
         "CLEAN;Clean the temporary files;del c:\\temp\\*.tmp;"],
        {1: "Back up the documents folder", 2: "Dial the office", 3: "Clean the temporary files"},
        "elsewhere", id="three-records-through-KELDRA"),
    pytest.param(thirty_four(), {m: f"Module {m:02}" for m in range(1, 35)}, "cwd",
                 id="34-records"),
    # Line 35 is longer than any text may be: reading it would stop the picker.
    pytest.param(thirty_four() + ["X" * 40000, "M36;Module 36;echo 36;"],
                 {m: f"Module {m:02}" for m in range(1, 35)}, "cwd", id="more-than-34"),
    pytest.param([f"L1;{LEFT_34};", f"L2;{LEFT_40};"] + [""] * 15
                 + [f"R18;{RIGHT_34};", f"R19;{RIGHT_40};"],
                 {1: LEFT_34, 2: LEFT_40[:34], 18: RIGHT_34, 19: RIGHT_40[:34]}, "empty-KELDRA",
                 id="34-and-40-characters-in-each-column"),
    # One character more than fits: the 35th is never shown, the 34th takes the border's place.
    pytest.param([f"L1;{LEFT_35};"], {1: LEFT_35[:34]}, "cwd", id="35-characters"),
    pytest.param([], {}, "cwd", id="empty-library"),
    pytest.param([b"RING;" + CONTROLS + b";echo ring;", b"ESC;" + TWO_ESCAPES + b";"],
                 {1: CONTROLS_SHOWN, 2: "←←" + "E" * 32}, "cwd", id="escape-and-bell"),
]


def place_library(folders, records, where):
    """Writes the library and gives the value for KELDRA (None: unset)."""
    run, notes = folders
    data = library_bytes(records)
    if where == "elsewhere":
        path = notes / "modules.txt"
        path.write_bytes(data)
        return str(path)
    (run / "keldra.lib").write_bytes(data)
    return "" if where == "empty-KELDRA" else None


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("records, shown, where", LISTINGS)
def test_tarnwick_lists_the_first_34_descriptions_in_the_frame(picker, folders, mode, records,
                                                               shown, where):
    keldra = place_library(folders, records, where)
    p = picker(mode, keldra=keldra)
    check_screen(p.rows(), menu(shown))
    assert p.cursor() == (2, 3) and p.cursor_shown()
    rows = p.rows()
    if 1 in shown and len(shown[1]) == 34:
        assert rows[1][37] == shown[1][33], "the 34th character replaces the border"
    if 18 in shown:
        assert rows[1][75:78] == "  │", "the right column leaves its border standing"
    # Nothing of a description reaches the terminal as a control sequence.
    for sequence in (b"\x1b]2", b"\x1b#8", b"\x1bc", b"\x1b[9A"):
        assert sequence not in p.output
    if any(b"\x07" in r for r in records if isinstance(r, bytes)):
        assert b"\x07" in p.output, "the bell sounds"
    assert p.run.screen.title == ""
    p.press("enter")
    assert p.finish() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == b""


# ---------------------------------------------------------------------------------------
# Moving and marking

# From the start at module 1 round every edge and corner; each step gives the cursor
# after it, or for a Tab the module it marks. A step that keeps the cursor where it is
# is followed by one whose place (or mark) only comes out right if it held.
def corner_walk():
    steps = [("up", (2, 3)), ("left", (2, 3)), ("tab", 1)]
    steps += [("down", (row, 3)) for row in range(3, 19)] + [("down", (18, 3)), ("tab", 17)]
    steps += [("right", (18, 40)), ("right", (18, 40)), ("tab", 34)]
    steps += [("up", (row, 40)) for row in range(17, 1, -1)] + [("up", (2, 40)), ("tab", 18)]
    steps += [("left", (2, 3)), ("left", (2, 3)), ("down", (3, 3)), ("tab", 2)]
    steps += [("right", (3, 40)), ("left", (3, 3)), ("right", (3, 40)), ("tab", 19)]
    return steps


CORNER_MARKS = [1, 17, 34, 18, 2, 19]


def walk(p, steps):
    for name, outcome in steps:
        if name == "tab":
            row, column = cursor_of(outcome)
            p.press("tab")
            p.wait_marker(row, column - 1)
            p.wait_cursor(row, column)
        else:
            p.press(name)
            p.wait_cursor(*outcome)


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_cursor_holds_at_every_edge(picker, folders, mode):
    (folders[0] / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    p = picker(mode)
    walk(p, corner_walk())
    check_screen(p.rows(), menu({m: f"Module {m:02}" for m in range(1, 35)}, CORNER_MARKS))
    p.press("enter")
    assert p.finish() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == batch_lines(
        *[line for m in CORNER_MARKS for line in lines_of(m)])


FIVE_AND_ONE = [
    "ONE;First;echo one;;echo after an empty line;",
    module_record(2), module_record(3), module_record(4),
    "FIVE;Fifth;c1;c2;c3;c4;c5;c6;c7 dropped;c8 dropped;",
]
LINES_OF_1 = ["echo one", "", "echo after an empty line"]
LINES_OF_5 = ["c1", "c2", "c3", "c4", "c5", "c6"]


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_marks_5_1_2_5_write_their_lines_in_marking_order(picker, folders, mode):
    # An order that reads otherwise reversed, sorted or with its repeat dropped.
    (folders[0] / "keldra.lib").write_bytes(library_bytes(FIVE_AND_ONE))
    p = picker(mode, args=["five.bat"])
    for m in (5, 1, 2, 5):
        mark(p, m)
    shown = {1: "First", 2: "Module 02", 3: "Module 03", 4: "Module 04", 5: "Fifth"}
    check_screen(p.rows(), menu(shown, marks=[5, 1, 2]))
    assert p.cursor() == (6, 3)
    p.press("enter")
    assert p.finish() == 0
    assert (folders[0] / "five.bat").read_bytes() == batch_lines(
        *LINES_OF_5, *LINES_OF_1, *lines_of(2), *LINES_OF_5)


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_marks_without_lines_write_nothing_between_the_others(picker, folders, mode):
    records = [module_record(1, 2), "", "TWO;Only two fields;", "NO SEMICOLON", module_record(5, 3)]
    (folders[0] / "keldra.lib").write_bytes(library_bytes(records))
    p = picker(mode)
    # 2 is a blank line, 3 has no command, 4 no field at all; 18 and 34 were never loaded.
    order = [5, 2, 18, 3, 34, 4, 1]
    for m in order:
        mark(p, m)
    check_screen(p.rows(), menu({1: "Module 01", 3: "Only two fields", 5: "Module 05"}, order))
    p.press("enter")
    assert p.finish() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == batch_lines(*lines_of(5, 3), *lines_of(1, 2))


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_a_36th_tab_stores_and_shows_nothing(picker, folders, mode):
    (folders[0] / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    p = picker(mode)
    p.type(p.keys["tab"] * 35 + p.keys["down"])
    p.wait_cursor(3, 3)
    p.press("tab", "down")
    p.wait_cursor(4, 3)
    check_screen(p.rows(), menu({m: f"Module {m:02}" for m in range(1, 35)}, [1]))
    p.press("enter")
    assert p.finish() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == batch_lines(*lines_of(1) * 35)


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_keys_of_one_write_each_count(picker, folders, mode):
    (folders[0] / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    p = picker(mode)
    p.press("down", "down", "tab")
    p.wait_marker(4, 2)
    p.wait_cursor(4, 3)
    p.press("down", "tab", "tab", "right", "up", "tab", "left", "tab", "enter")
    assert p.finish() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == batch_lines(
        *lines_of(3), *lines_of(4), *lines_of(4), *lines_of(20), *lines_of(3))


# ---------------------------------------------------------------------------------------
# Which keys count, as each kind of terminal sends them

KITTY_MOVES = [
    (b"\x1b[57420u", (3, 3)),  # keypad 2, Num Lock off (KP_Down)
    (b"\x1b[57401;129u", (4, 3)),  # keypad 2, Num Lock on (KP_2)
    (b"\x1b[57418u", (4, 40)),  # keypad 6
    (b"\x1b[57417u", (4, 3)),  # keypad 4
    (b"\x1b[57405;129u", (4, 40)),
    (b"\x1b[57403;129u", (4, 3)),
    (b"\x1b[57419u", (3, 3)),  # keypad 8
    (b"\x1b[57407;129u", (2, 3)),
    (b"\x1b[57420;2u", (3, 3)),  # Shift+keypad 2
    (b"\x1b[57401;133u", (4, 3)),  # Ctrl+keypad 2 with Num Lock
    (b"\x1b[57419;5u", (3, 3)),  # Ctrl+keypad 8
    (b"\x1b[57407;130u", (2, 3)),  # Shift+keypad 8 with Num Lock
    (b"\x1b[57418;3u", (2, 40)),  # Alt+keypad 6
    (b"\x1b[57417;65u", (2, 3)),  # keypad 4 with Caps Lock
]
LEGACY_MOVES = [
    (b"\x1b[B", (3, 3)),
    (b"\x1bOB", (4, 3)),
    (b"\x1b[C", (4, 40)),
    (b"\x1b[D", (4, 3)),
    (b"\x1bOC", (4, 40)),
    (b"\x1bOD", (4, 3)),
    (b"\x1b[A", (3, 3)),
    (b"\x1bOA", (2, 3)),
    (b"\x1b[1;5B", (3, 3)),  # Ctrl+Down
    (b"\x1b[1;2A", (2, 3)),  # Shift+Up
    (b"\x1bOr", (3, 3)),  # keypad 2 under the application keypad
    (b"\x1bOx", (2, 3)),  # keypad 8 under the application keypad
]


@pytest.mark.parametrize("mode, table", [("kitty", KITTY_MOVES), ("legacy", LEGACY_MOVES)],
                         ids=MODES)
def test_tarnwick_keypad_arrows_move_in_any_shift_state(picker, folders, mode, table):
    (folders[0] / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    p = picker(mode)
    for data, place in table:
        p.type(data)
        p.wait_cursor(*place)
    p.press("tab", "enter")
    assert p.finish() == 0
    last = table[-1][1]
    assert (folders[0] / "keldra.bat").read_bytes() == batch_lines(*lines_of(last[0] - 1))


PASTE = b"\x1b[200~a\tb\rc\x1b[B\x1b[9u\x1b[13u\r\n\x1b[201~"

INERT = {
    "kitty": {
        "cursor-keys": [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b[1;129A", b"\x1b[1;129B",
                        b"\x1b[1;129C", b"\x1b[1;129D", b"\x1b[1;5B", b"\x1b[E", b"\x1b[57404;129u",
                        b"\x1b[97u", b"\x1b[57441u", b"\x1b[57360u", b"\x1b[57358u"],
        "tab-not-plain": [b"\x1b[9;2u", b"\x1b[9;5u", b"\x1b[9;3u", b"\x1b[9;129u", b"\x1b[9;65u",
                          b"\x1b[9;130u", b"\x1b[9;133u", b"\x1b[9;193u", b"\x1b[9;6u", PASTE],
        "enter-not-plain": [b"\x1b[13;2u", b"\x1b[13;5u", b"\x1b[13;3u", b"\x1b[13;129u",
                            b"\x1b[13;65u", b"\x1b[13;130u", b"\x1b[57414u", b"\x1b[57414;129u",
                            PASTE],
    },
    "legacy": {
        "other-keys": [b"5", b"7", b"a", b"\x03", b"\x1b[E", b"\x1b[97u", b"\x1b[1~"],
        "tab-not-plain": [b"\x1b[Z", b"\x1b\t", b"\xc2\x89", b"\x1b[27;5;9~", b"\x1b[9;5u",
                          b"\x1b[9;2u", PASTE],
        "enter-not-plain": [b"\n", b"\x1b\r", b"\x1bOM", b"\x1b[27;5;13~", b"\x1b[13;2u", PASTE],
    },
}


@pytest.mark.parametrize("mode, group", [(mode, group) for mode in INERT for group in INERT[mode]])
def test_tarnwick_other_keys_neither_move_mark_nor_end(picker, folders, mode, group):
    """Each key is followed by a Tab and a Down: the Tab marks the next module only when
    the key moved nothing, and the file gets each module once only when it marked nothing
    and did not end the choice."""
    (folders[0] / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    p = picker(mode)
    keys = INERT[mode][group]
    for m, data in enumerate(keys, start=1):
        p.type(data)
        p.press("tab", "down")
        p.wait_marker(m + 1, 2)
        p.wait_cursor(m + 2, 3)
    assert not p.ended()
    p.press("enter")
    assert p.finish() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == batch_lines(
        *[line for m in range(1, len(keys) + 1) for line in lines_of(m)])


# ---------------------------------------------------------------------------------------
# The end of a run and what the terminal is left with

def check_terminal_given_back(p):
    assert p.modes_restored(), "the terminal's modes differ from those before the run"
    assert p.cursor_shown()
    out = p.output
    assert SHOW_CURSOR in out
    # The picker's underline gives way to the terminal's own cursor again.
    if UNDERLINE_CURSOR in out:
        assert TERMINAL_OWN_CURSOR in out
        assert out.rindex(TERMINAL_OWN_CURSOR) > out.rindex(UNDERLINE_CURSOR)
    if HIDE_CURSOR in out:
        assert out.rindex(SHOW_CURSOR) > out.rindex(HIDE_CURSOR)
    # The query goes out at the first key wait, after the menu; a kitty answer pushes the
    # flags then. A run that stops before it waits for a key never asks.
    if p.mode == "kitty" and QUERY in out:
        assert out.count(PUSH) == 1 and out.count(POP) == 1
        assert out.index(QUERY) < out.index(PUSH) and out.rindex(POP) > out.rindex(b"\xe2")
    else:
        assert PUSH not in out and POP not in out


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_enter_without_marks_empties_the_file_and_clears_the_screen(picker, folders, mode):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    (run / "keldra.bat").write_bytes(b"echo old contents\r\n" * 50)
    p = picker(mode)
    p.press("down", "right")
    p.wait_cursor(3, 40)
    p.press("enter")
    assert p.finish() == 0
    assert (run / "keldra.bat").read_bytes() == b""
    assert sorted(os.listdir(run)) == ["keldra.bat", "keldra.lib"]
    check_screen(p.rows(), [BLANK_ROW] * 25)
    assert p.cursor() == (1, 1)
    assert UNDERLINE_CURSOR in p.output, "the wait loop's cursor is an underline"
    check_terminal_given_back(p)


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_sigterm_while_waiting_gives_the_terminal_back(picker, folders, mode):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    p = picker(mode)
    mark(p, 2)
    p.run.stop(signal.SIGTERM)
    assert p.finish() == 0
    # As the normal end leaves it: cleared, the cursor at the top left.
    check_screen(p.rows(), [BLANK_ROW] * 25)
    assert p.cursor() == (1, 1)
    assert os.listdir(run) == ["keldra.lib"]
    check_terminal_given_back(p)


NAMES = [
    # command words, files there before, the file written, files that must not exist
    pytest.param(["out.bat"], [], "out.bat", ["OUT.BAT"], id="lower-case"),
    pytest.param(["OUT.BAT"], [], "out.bat", ["OUT.BAT"], id="upper-case"),
    pytest.param([], [], "keldra.bat", [], id="no-word"),
    pytest.param(["first.bat", "second.bat"], [], "first.bat", ["second.bat"], id="first-word-only"),
    pytest.param(["Out.Bat"], ["Out.Bat"], "Out.Bat", ["out.bat", "OUT.BAT"], id="existing-mixed-case"),
    pytest.param(["sub/Result.Bat"], ["sub/"], "sub/result.bat", ["sub/RESULT.BAT"], id="in-a-folder"),
]


@pytest.mark.parametrize("words, before, written, absent", NAMES)
def test_tarnwick_first_command_word_names_the_batch_file(picker, folders, words, before, written,
                                                         absent):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    for name in before:
        if name.endswith("/"):
            (run / name).mkdir()
        else:
            (run / name).write_bytes(b"old\r\n" * 10)
    p = picker("kitty", args=words)
    mark(p, 4)
    p.press("enter")
    assert p.finish() == 0
    assert (run / written).read_bytes() == batch_lines(*lines_of(4))
    for name in absent:
        assert not (run / name).exists(), name
    assert not (written != "keldra.bat" and (run / "keldra.bat").exists())


# ---------------------------------------------------------------------------------------
# Failures: the error stop's report, the key wait and the terminal given back

def report(message: str, address: str) -> bytes:
    return f"\r\n{message} in module TARNWICK at address {address}\r\n".encode()


HIT_ANY_KEY = b"\r\nHit any key to return to system"


def press_until_end(p):
    """The error stop drops keys typed during its short pause: a key every little while
    until the program ends."""

    def key_and_look():
        if p.output.endswith(HIT_ANY_KEY):  # no key taken yet
            p.type(b"x")
        p.run.pump(0.2)
        return p.ended()

    p.wait_until("the end after a key", key_and_look)
    return p.finish()


PASTE_OFF = b"\x1b[?2004l"


def left_on_screen(p):
    """The screen as the program left it: its output up to its last byte, the bracketed
    paste switched off, and not what the terminal echoes once its modes are back (a key
    typed during the error stop's wait may be echoed then)."""
    out = p.output
    end = out.rindex(PASTE_OFF) + len(PASTE_OFF)
    assert set(out[end:]) <= set(b"x"), out[end:]
    return screen_after(out[:end], p.mode)


def padded(text: str) -> str:
    return text.ljust(80)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("where", ["keldra-lib-in-cwd", "KELDRA"])
def test_tarnwick_missing_library_reports_below_the_empty_frame(picker, folders, mode, where):
    run, notes = folders
    p = picker(mode, keldra=str(notes / "missing.lib") if where == "KELDRA" else None, ready=False)
    p.wait_for_output(HIT_ANY_KEY)
    text = report("File not found", "1100:0010")
    out = p.output
    assert out.endswith(text + HIT_ANY_KEY)
    assert text in out and out.index(text) > out.rindex("┘".encode())
    # As the report is written: the empty frame, the cursor below it, the report on row 25.
    at_report = screen_after(out[: out.index(text) + len(text) - 2], mode)
    message = "File not found in module TARNWICK at address 1100:0010"
    check_screen(at_report, menu() [:24] + [padded(message)])
    p.run.pump(0.6)
    assert not p.ended(), "the error stop waits for a key"
    assert press_until_end(p) == 0
    # The report's line ends and the key's scrolled the whole terminal up three rows.
    check_screen(left_on_screen(p), (menu()[:23] + [BLANK_ROW, padded(message), BLANK_ROW,
                                                    padded("Hit any key to return to system"),
                                                    BLANK_ROW])[-25:])
    check_terminal_given_back(p)
    assert os.listdir(run) == []


@pytest.mark.parametrize("mode", MODES)
def test_tarnwick_unwritable_batch_file_reports_whole_below_the_cursor(picker, folders, mode):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(FIVE_AND_ONE))
    (run / "out.bat").mkdir()
    p = picker(mode, args=["OUT.BAT"])
    mark(p, 1)
    mark(p, 2)
    p.press("enter")
    p.wait_for_output(HIT_ANY_KEY)
    message = "Path/File access error in module TARNWICK at address 1100:0020"
    assert p.output.endswith(report("Path/File access error", "1100:0020") + HIT_ANY_KEY)
    assert press_until_end(p) == 0
    # The report starts on the row below the cursor, at (3, 3); each row it takes, the one
    # its last line end enters too, shows nothing of the menu; the menu stays around it.
    wanted = menu({1: "First", 2: "Module 02", 3: "Module 03", 4: "Module 04", 5: "Fifth"}, [1, 2])
    for row, text in [(4, message), (5, ""), (6, "Hit any key to return to system"), (7, "")]:
        wanted[row - 1] = padded(text)
    check_screen(left_on_screen(p), wanted)
    assert (run / "out.bat").is_dir() and os.listdir(run / "out.bat") == []
    assert sorted(os.listdir(run)) == ["keldra.lib", "out.bat"]
    check_terminal_given_back(p)


@pytest.mark.parametrize("stdin", ["pipe", "null"])
def test_tarnwick_without_a_terminal_reports_device_unavailable(program, folders, stdin):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    given = {"input": b"\t\r"} if stdin == "pipe" else {"stdin": subprocess.DEVNULL}
    result = subprocess.run([str(program("tarnwick")), "out.bat"], cwd=run, env=env,
                            capture_output=True, start_new_session=True, timeout=30, **given)
    assert result.returncode == 0
    assert result.stdout == report("Device unavailable", "2100:0001")
    assert result.stderr == b""
    assert os.listdir(run) == ["keldra.lib"]


# ---------------------------------------------------------------------------------------
# tmux: keys as send-keys gives them

def test_tarnwick_under_tmux_lists_walks_every_edge_and_writes_the_file(tmux_picker, folders):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(thirty_four()))
    p = tmux_picker(args=["walk.bat"])
    listed = {m: f"Module {m:02}" for m in range(1, 35)}
    check_screen(p.settle(menu(listed)), menu(listed))
    assert p.cursor() == (2, 3)
    walk(p, corner_walk())
    check_screen(p.rows(), menu(listed, CORNER_MARKS))
    p.press("enter")
    assert p.wait_end() == 0
    assert p.modes_restored()
    assert (run / "walk.bat").read_bytes() == batch_lines(
        *[line for m in CORNER_MARKS for line in lines_of(m)])
    check_screen(p.rows(), [BLANK_ROW] * 25)
    assert p.cursor_visible()


@pytest.mark.parametrize("records, shown, where", LISTINGS)
def test_tarnwick_under_tmux_lists_the_descriptions(tmux_picker, folders, records, shown, where):
    keldra = place_library(folders, records, where)
    p = tmux_picker(keldra=keldra)
    check_screen(p.settle(menu(shown)), menu(shown))
    assert p.cursor() == (2, 3)
    assert "pwned" not in p.tmux("display-message", "-p", "-t", "screen", "#{pane_title}")
    p.press("enter")
    assert p.wait_end() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == b""


def test_tarnwick_under_tmux_counts_each_key_of_one_send(tmux_picker, folders):
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(FIVE_AND_ONE))
    p = tmux_picker()
    p.press("down", "down", "down", "down", "tab", "up", "up", "up", "up", "tab")
    p.wait_marker(2, 2)
    p.tmux("send-keys", "-t", "screen", "BTab", "M-Tab", "C-c", "8", "Escape", "M-Enter")
    p.press("down", "down", "down", "down", "tab", "enter")
    assert p.wait_end() == 0
    assert p.modes_restored()
    assert (run / "keldra.bat").read_bytes() == batch_lines(*LINES_OF_5, *LINES_OF_1, *LINES_OF_5)


def test_tarnwick_under_tmux_missing_library(tmux_picker, folders):
    run, notes = folders
    p = tmux_picker(keldra=str(notes / "missing.lib"), ready=False)
    message = "File not found in module TARNWICK at address 1100:0010"
    p.wait_until("the report", lambda: "Hit any key to return to system" in p.rows()[24])
    check_screen(p.rows(), (menu()[:23] + [BLANK_ROW, padded(message), BLANK_ROW,
                                           padded("Hit any key to return to system")])[-25:])
    def key_and_look():
        p.tmux("send-keys", "-t", "screen", "x")
        time.sleep(0.2)
        return (notes / "status").exists()

    p.wait_until("the end after a key", key_and_look)
    assert p.wait_end() == 0
    assert p.modes_restored()
    assert os.listdir(run) == []
