"""The picker's start end to end under pyte: the menu is drawn before the terminal has
answered the keyboard query, keys typed before the answer are read as a legacy terminal
sends them, and a library typed at the keyboard never receives the answer."""

import pytest

from key_harness import KITTY_ANSWER, LEGACY_ANSWER, QUERY, stty_modes
from tarnwick_harness import KEYS, PUSH, batch_lines, library_bytes, menu, module_record
from test_tarnwick import check_screen, check_terminal_given_back

ANSWERS = {"kitty": KITTY_ANSWER, "legacy": LEGACY_ANSWER}


@pytest.mark.parametrize("mode", ["kitty", "legacy"])
def test_start_keys_before_a_late_answer_are_read_as_legacy_keys(picker, folders, mode):
    run, _ = folders
    (run / "keldra.lib").write_bytes(library_bytes([module_record(m) for m in range(1, 5)]))
    p = picker(mode, ready=False)
    p.run.answer = None  # the terminal answers only when the test says so
    p.wait_ready()
    out = p.output
    # The whole menu went out before the query, which nothing has answered yet.
    assert QUERY in out and out.index("┘".encode()) < out.index(QUERY)
    check_screen(p.rows(), menu({m: f"Module {m:02}" for m in range(1, 5)}))
    # Down and Tab as a legacy terminal sends them, before the answer.
    p.type(KEYS["legacy"]["down"] + KEYS["legacy"]["tab"])
    p.wait_marker(3, 2)
    p.wait_cursor(3, 3)
    assert PUSH not in p.output
    p.type(ANSWERS[mode])
    if mode == "kitty":
        # The push goes out with a second query: keys before its answer were sent before
        # the terminal took the push. An Up sent so is still a legacy key.
        p.wait_for_output(PUSH + b"\x1b[c")
        p.type(KEYS["legacy"]["up"])
        p.wait_cursor(2, 3)
        p.type(b"\x1b[?62;c")
        p.press("down")
        p.wait_cursor(3, 3)
    # From the answer on, the keys as this terminal sends them.
    p.press("down", "tab")
    p.wait_marker(4, 2)
    p.wait_cursor(4, 3)
    p.press("enter")
    assert p.finish() == 0
    assert (run / "keldra.bat").read_bytes() == batch_lines("echo 02.1", "echo 03.1")
    assert (PUSH in p.output) == (mode == "kitty")
    check_terminal_given_back(p)


@pytest.mark.parametrize("mode", ["kitty", "legacy"])
def test_start_a_library_typed_at_the_keyboard_gets_none_of_the_answer(picker, folders, mode):
    run, _ = folders
    p = picker(mode, keldra="KYBD:", ready=False)
    # The library is typed once the terminal is raw (a cooked one would take Ctrl-Z as
    # the suspend key); the answer comes as soon as the query shows.
    p.wait_until("raw modes", lambda: stty_modes(p.run.tty) != p.run.modes_before)
    # While the library is being read the terminal is not asked: an answer would be read
    # as library text.
    p.run.pump(0.3)
    assert QUERY not in p.output
    p.type(b"A;Typed;echo a;\rB;Two;echo b;\r\x1a")
    p.wait_ready()
    check_screen(p.rows(), menu({1: "Typed", 2: "Two"}))
    if mode == "kitty":
        p.wait_for_output(PUSH)
    p.press("down", "tab")
    p.wait_marker(3, 2)
    p.press("enter")
    assert p.finish() == 0
    assert (run / "keldra.bat").read_bytes() == batch_lines("echo b")
    check_terminal_given_back(p)
