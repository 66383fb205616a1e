"""TARNWICK_KEYS=any on wine's console, through console_driver.exe: the separate cursor keys
move as the keypad's arrows do, Tab and Enter count whatever the locks, keypad Enter ends
the choice; a key taken so is not given back to the command interpreter, and the keys no
rule takes are, as without the setting. Each table row is one key record: what it does with
the setting off and with it on."""

import pytest

from console_harness import (
    CAPSLOCK,
    LEFT_ALT,
    LEFT_CTRL,
    NUMLOCK,
    RIGHT_CTRL,
    SHIFT,
    read_input,
    with_state,
)
from tarnwick_harness import cursor_of, library_bytes, module_at, step

ROWS = [
    (with_state("down", 0), "down", "down"),  # keypad 2, Num Lock off
    (with_state("kp2", 0), "down", "down"),
    (with_state("cursor_down", 0), "-", "down"),
    (with_state("cursor_down", NUMLOCK), "-", "down"),
    (with_state("cursor_up", LEFT_CTRL), "-", "up"),
    (with_state("cursor_right", SHIFT), "-", "right"),
    (with_state("cursor_left", LEFT_ALT), "-", "left"),
    (with_state("cursor_right", CAPSLOCK), "-", "right"),
    (with_state("left", 0), "left", "left"),
    (with_state("tab", 0), "mark", "mark"),
    (with_state("down", 0), "down", "down"),
    (with_state("tab", NUMLOCK), "-", "mark"),
    (with_state("down", 0), "down", "down"),
    (with_state("tab", CAPSLOCK), "-", "mark"),
    (with_state("down", 0), "down", "down"),
    (with_state("tab", NUMLOCK | CAPSLOCK), "-", "mark"),
    (with_state("down", 0), "down", "down"),
    (with_state("tab", SHIFT), "-", "-"),
    (with_state("tab", SHIFT | NUMLOCK), "-", "-"),
    (with_state("tab", LEFT_CTRL | CAPSLOCK), "-", "-"),
    (with_state("enter", SHIFT | NUMLOCK), "-", "-"),
    (with_state("keypad_enter", SHIFT), "-", "-"),
    (with_state("enter", RIGHT_CTRL), "-", "-"),
    (with_state("a", 0), "-", "-"),
    (with_state("ctrl_c", 0), "-", "-"),
    (with_state("ctrl_z", 0), "-", "-"),  # no job control on Windows: a key like any other
    (with_state("down", 0), "down", "down"),
]

# The keys that may end the choice: without the setting only a plain Enter does.
ENDINGS = [
    with_state("enter", NUMLOCK),
    with_state("enter", CAPSLOCK),
    with_state("enter", NUMLOCK | CAPSLOCK),
    with_state("keypad_enter", 0),
    with_state("keypad_enter", NUMLOCK),
]


def library() -> bytes:
    return library_bytes(f"M{m:02};Module {m:02};echo {m:02}>>ran.txt;" for m in range(1, 35))


def batch(marks) -> bytes:
    return b"".join(b"echo %02d>>ran.txt\r\n" % m for m in marks)


def both_records(record) -> list:
    vk, scan, state, ch = record
    return [(1, vk, scan, state, ch), (0, vk, scan, state, ch)]


@pytest.mark.parametrize("on", [False, True], ids=["unset", "any"])
def test_key_setting_the_keys_move_mark_and_the_rest_is_given_back(console, tmp_path, on):
    (tmp_path / "keldra.lib").write_bytes(library())
    run = console()
    if on:
        run.setenv("TARNWICK_KEYS", "any")
    run.start()
    place, marks, left = cursor_of(1), [], []
    run.wait_cursor(*place)
    endings = [] if on else ENDINGS
    for record, off_effect, on_effect in ROWS + [(e, "-", "end") for e in endings]:
        effect = on_effect if on else off_effect
        run.key(record)
        if effect == "-":
            left += both_records(record)
            continue
        if effect == "mark":
            marks.append(module_at(place))
            row, column = place
            run.wait_text(row, column - 1, "→")
        place = step(place, effect)
        run.wait_cursor(*place)
    # The keys since the last that acted were read in order: one more step shows it.
    run.press("down")
    run.wait_cursor(*step(place, "down"))
    run.press("enter")
    run.command("wait_exit")
    run.command("input left.txt")
    assert "exit 0" in run.run()
    assert (tmp_path / "keldra.bat").read_bytes() == batch(marks)
    # cmd gets the first 15 keys left over, as many as the PC's type-ahead buffer held: a
    # press and a release each.
    assert read_input(tmp_path / "left.txt") == left[:30]


@pytest.mark.parametrize("ending", ENDINGS, ids=["Enter+NumLock", "Enter+CapsLock", "Enter+both",
                                                  "keypad Enter", "keypad Enter+NumLock"])
def test_key_setting_enter_with_a_lock_and_keypad_enter_end_the_choice(console, tmp_path, ending):
    (tmp_path / "keldra.lib").write_bytes(library())
    run = console()
    run.setenv("TARNWICK_KEYS", "any")
    run.start()
    run.wait_cursor(*cursor_of(1))
    run.press("tab", NUMLOCK)
    run.wait_text(2, 2, "→")
    run.key(ending)
    run.command("wait_exit")
    run.command("input left.txt")
    assert "exit 0" in run.run()
    assert (tmp_path / "keldra.bat").read_bytes() == batch([1])
    assert read_input(tmp_path / "left.txt") == [], "a key taken, or its release, was given back"
