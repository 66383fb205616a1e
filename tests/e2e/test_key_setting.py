"""TARNWICK_KEYS=any in a pseudo-terminal: under the kitty keyboard protocol the separate
cursor keys move as the keypad's arrows do, Tab and Enter count whatever the locks, and
keypad Enter ends the choice; without the setting, or with another value, every rule is as
it was. A legacy terminal, which cannot tell these keys apart, acts the same either way.
Each table row is one key: what it does with the setting off, and with it on."""

import pytest

from tarnwick_harness import (
    KEYS,
    PUSH,
    batch_lines,
    differences,
    library_bytes,
    menu,
    module_at,
    module_record,
    step,
)

SHOWN = {m: f"Module {m:02}" for m in range(1, 35)}
# The setting as the environment gives it, and whether it is on.
SETTINGS = [(None, False), ("pc", False), ("ANY", False), ("any", True)]

KITTY_MOVES = [
    ("keypad 2", b"\x1b[57420u", "down", "down"),
    ("separate Down", b"\x1b[B", "-", "down"),
    ("separate Down, Num Lock on", b"\x1b[1;129B", "-", "down"),
    ("keypad 2, Num Lock on", b"\x1b[57401;129u", "down", "down"),
    ("Ctrl+separate Up", b"\x1b[1;5A", "-", "up"),
    ("keypad 8", b"\x1b[57419u", "up", "up"),
    ("Shift+separate Right", b"\x1b[1;2C", "-", "right"),
    ("keypad 4", b"\x1b[57417u", "left", "left"),
    ("separate Right, Caps Lock on", b"\x1b[1;65C", "-", "right"),
    ("Alt+separate Left", b"\x1b[1;3D", "-", "left"),
    ("keypad 6, Num Lock on", b"\x1b[57405;129u", "right", "right"),
    ("keypad 4, Num Lock on", b"\x1b[57403;129u", "left", "left"),
    ("Tab", b"\x1b[9u", "mark", "mark"),
    ("keypad 2", b"\x1b[57420u", "down", "down"),
    ("Tab, Num Lock on", b"\x1b[9;129u", "-", "mark"),
    ("keypad 2", b"\x1b[57420u", "down", "down"),
    ("Tab, Caps Lock on", b"\x1b[9;65u", "-", "mark"),
    ("keypad 2", b"\x1b[57420u", "down", "down"),
    ("Tab, both locks on", b"\x1b[9;193u", "-", "mark"),
    ("keypad 2", b"\x1b[57420u", "down", "down"),
    ("Shift+Tab", b"\x1b[9;2u", "-", "-"),
    ("Shift+Tab, Num Lock on", b"\x1b[9;130u", "-", "-"),
    ("Ctrl+Tab, Caps Lock on", b"\x1b[9;69u", "-", "-"),
    ("Alt+Tab", b"\x1b[9;3u", "-", "-"),
    ("Shift+Return", b"\x1b[13;2u", "-", "-"),
    ("Shift+keypad Enter", b"\x1b[57414;2u", "-", "-"),
    ("Ctrl+Return, Num Lock on", b"\x1b[13;133u", "-", "-"),
    ("separate Home", b"\x1b[H", "-", "-"),
]

# A legacy terminal: the setting changes nothing.
LEGACY_MOVES = [
    ("Down", b"\x1b[B", "down", "down"),
    ("Ctrl+Down", b"\x1b[1;5B", "down", "down"),
    ("keypad 2 with Num Lock on (a digit)", b"2", "down", "down"),
    ("Up", b"\x1b[A", "up", "up"),
    ("Right", b"\x1b[C", "right", "right"),
    ("Left", b"\x1b[D", "left", "left"),
    ("Tab", b"\t", "mark", "mark"),
    ("Down", b"\x1b[B", "down", "down"),
    ("Shift+Tab", b"\x1b[Z", "-", "-"),
    ("modifyOtherKeys Ctrl+Tab", b"\x1b[27;5;9~", "-", "-"),
    ("LF: alacritty's and tmux's keypad Enter", b"\n", "-", "-"),
    ("konsole's Shift+Return", b"\x1bOM", "-", "-"),
]

# The keys that may end the choice, each tried last in a run of its own.
KITTY_ENDINGS = [
    ("Return", b"\x1b[13u", "end", "end"),
    ("Return, Num Lock on", b"\x1b[13;129u", "-", "end"),
    ("Return, Caps Lock on", b"\x1b[13;65u", "-", "end"),
    ("Return, both locks on", b"\x1b[13;193u", "-", "end"),
    ("keypad Enter", b"\x1b[57414u", "-", "end"),
    ("keypad Enter, Num Lock on", b"\x1b[57414;129u", "-", "end"),
]


def start(picker, folders, mode, keys):
    (folders[0] / "keldra.lib").write_bytes(library_bytes([module_record(m) for m in range(1, 35)]))
    p = picker(mode, keys=keys)
    if mode == "kitty":
        # Keys count as kitty sends them once the terminal has answered after the push.
        p.wait_until("the answer after the push",
                     lambda: PUSH in p.output and p.run.output.count(b"\x1b[c") >= 2)
    return p


def wait_state(p, place, marks, what):
    wanted = menu(SHOWN, marks)
    p.wait_until(what, lambda: not differences(p.rows(), wanted) and p.cursor() == place
                 and p.cursor_shown())


def press_rows(p, rows, on):
    """Presses each row's key; after each that acts, waits until the screen shows its effect
    (keys act in order, so a key that should do nothing and did something shows too)."""
    place, marks = (2, 3), []
    for what, data, off_effect, on_effect in rows:
        effect = on_effect if on else off_effect
        p.type(data)
        if effect == "mark":
            marks.append(module_at(place))
        place = step(place, effect)
        if effect != "-":
            wait_state(p, place, marks, f"{what}: {effect}")
    return place, marks


def end_with(p, folders, place, marks, ending, on, ender):
    what, data, off_effect, on_effect = ending
    effect = on_effect if on else off_effect
    p.type(data)
    if effect == "-":
        # Read and left: a step down and a mark show that the picker goes on.
        p.type(KEYS[p.mode]["down"] + KEYS[p.mode]["tab"])
        place = step(place, "down")
        marks = marks + [module_at(place)]
        wait_state(p, place, marks, f"{what} did nothing")
        p.type(ender)
    assert p.finish() == 0
    assert (folders[0] / "keldra.bat").read_bytes() == batch_lines(
        *[f"echo {m:02}.1" for m in marks])


@pytest.mark.parametrize("keys,on", SETTINGS, ids=["unset", "pc", "ANY", "any"])
def test_key_setting_kitty_keys(picker, folders, keys, on):
    p = start(picker, folders, "kitty", keys)
    place, marks = press_rows(p, KITTY_MOVES, on)
    end_with(p, folders, place, marks, KITTY_ENDINGS[0], on, b"\x1b[13u")


@pytest.mark.parametrize("ending", KITTY_ENDINGS[1:], ids=[e[0] for e in KITTY_ENDINGS[1:]])
@pytest.mark.parametrize("keys,on", [(None, False), ("any", True)], ids=["unset", "any"])
def test_key_setting_kitty_endings(picker, folders, keys, on, ending):
    p = start(picker, folders, "kitty", keys)
    place, marks = press_rows(p, [("Tab", b"\x1b[9u", "mark", "mark")], on)
    end_with(p, folders, place, marks, ending, on, b"\x1b[13u")


@pytest.mark.parametrize("keys,on", [(None, False), ("any", True)], ids=["unset", "any"])
def test_key_setting_changes_nothing_on_a_legacy_terminal(picker, folders, keys, on):
    p = start(picker, folders, "legacy", keys)
    place, marks = press_rows(p, LEGACY_MOVES, on)
    end_with(p, folders, place, marks, ("Return", b"\r", "end", "end"), on, b"\r")
