"""The screen that TARNWICK.EXE leaves after an error stop in DOSBox, read from the text
memory (B800h:0000) by a small program right after it ends, against the screen that the
Linux build leaves in a terminal emulator (pyte) on the same case: every cell's character
and attribute, and the cursor. Both show the menu as it stood, from the picker's screen
model, and below it the report as the console wrote it, scrolled in at the bottom."""

import time

import pytest

from conftest import ROOT
from dos_programs import SCREEN_DUMPER, SCREEN_PAINTER, TextScreen, press_keycode
from key_harness import LEGACY_ANSWER, PATIENCE, PtyProgram
from screen_harness import glyph
from terminal_matrix import Xvfb
from test_brisola_keys import at_the_start, start_dosbox

SAMPLE = (ROOT / "examples" / "keldra.lib").read_bytes()
# X keycodes of the Xvfb's default (evdev) keymap, and what a legacy terminal sends for them.
TAB, ENTER, SPACE, KP_DOWN = 23, 36, 65, 88
LEGACY = {TAB: b"\t", ENTER: b"\r", SPACE: b" ", KP_DOWN: b"\x1bOr"}

# The cases: the library, the batch file's name (None: the default), a folder of that
# name beside the library, and the keys before the error stop (its wait's key follows).
CASES = [
    # No library: the frame alone is drawn before "File not found".
    ("missing-library", None, None, []),
    # The sample's menu, a module marked, and Enter: the batch file's name is a folder.
    ("batch-file-a-folder", SAMPLE, "LOCKED", [KP_DOWN, TAB, ENTER]),
]

# The PC's colours in the order of the attribute's bits, as the terminal names them.
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def colour(name: str, default: int) -> int:
    if name == "default":
        return default
    bright = name.startswith("bright")
    assert name.removeprefix("bright") in PC_COLOURS, name
    return PC_COLOURS.index(name.removeprefix("bright")) + (8 if bright else 0)


def attribute_shown(char) -> int:
    """The PC attribute of a pyte cell: its colours (default: light grey on black), bold as
    the bright foreground, reverse as the two swapped. (pyte keeps no blink.)"""
    fore = colour(char.fg, 7) | (8 if char.bold else 0)
    back = colour(char.bg, 0)
    if char.reverse:
        fore, back = back, fore
    return (back << 4) | fore


def linux_screen(program, case, batch, keys):
    """The Linux build's screen after the error stop, each cell as (glyph, attribute), and
    the cursor (row, column) from 0: the keys typed, then one at the wait."""
    p = PtyProgram([str(program)] + ([batch] if batch else []), case, LEGACY_ANSWER)
    try:
        p.wait_until("the frame", lambda: "Quorvane - Tarnwick" in p.visible_text())
        for key in keys:
            p.type(LEGACY[key])
            p.pump(0.2)
        p.wait_until("the wait for a key", lambda: "Hit any key" in p.visible_text())
        # The wait drops keys typed during its short pause: a key every little while.
        end = time.monotonic() + PATIENCE
        while p.proc.poll() is None and time.monotonic() < end:
            p.type(LEGACY[SPACE])
            p.pump(0.5)
        assert p.finish() == 0
        cells = [[(p.screen.buffer[r][c].data, attribute_shown(p.screen.buffer[r][c]))
                  for c in range(80)] for r in range(25)]
        return cells, (p.screen.cursor.y, p.screen.cursor.x)
    finally:
        p.close()


def dos_screen(dos_program, tmp_path, case, batch, keys):
    """The same in DOSBox under Xvfb: TARNWICK.EXE with real keys, then the text memory."""
    tmp_path.mkdir()
    out = tmp_path / "out"
    out.mkdir()
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "DUMP.COM").write_bytes(SCREEN_DUMPER)
    (tools / "PAINT.COM").write_bytes(SCREEN_PAINTER)
    # With echo off nothing else comes on the screen: the painter fills it, the picker
    # must write over every cell, and the dump reads what it left.
    (tools / "RUN.BAT").write_bytes(b"@echo off\r\nF:\\PAINT.COM\r\nD:\\TARNWICK.EXE"
                                    + (b" " + batch.encode() if batch else b"")
                                    + b"\r\nF:\\DUMP.COM > E:\\SCREEN.BIN\r\n")
    x = Xvfb()
    try:
        proc = start_dosbox(x, tmp_path, {"c": case, "d": dos_program("TARNWICK.EXE").parent, "e": out,
                                          "f": tools},
                            ["echo start > E:\\START.TXT", "call F:\\RUN.BAT"])
        with at_the_start(x, proc, out):
            for key in keys:
                press_keycode(x.display, key)
                time.sleep(0.3)
            # Then a key every little while, as above, until DOSBox ends.
            end = time.monotonic() + PATIENCE
            while proc.poll() is None and time.monotonic() < end:
                press_keycode(x.display, SPACE)
                time.sleep(1.0)
    finally:
        x.close()
    [dump] = [p for p in out.iterdir() if p.name.upper() == "SCREEN.BIN"]
    screen = TextScreen(dump.read_bytes())
    return [[(glyph(code), attribute) for code, attribute in row] for row in screen.cells], screen.cursor


@pytest.mark.parametrize("name, library, batch, keys", CASES, ids=[c[0] for c in CASES])
def test_the_text_memory_after_an_error_stop_is_the_linux_screen(dos_program, linux_program, tmp_path,
                                                                  name, library, batch, keys):
    cases = {}
    for host in ("linux", "dos"):
        case = tmp_path / host
        case.mkdir()
        if library is not None:
            (case / "keldra.lib").write_bytes(library)
        if batch is not None:
            (case / batch).mkdir()
        cases[host] = case
    expected, expected_cursor = linux_screen(linux_program("tarnwick"), cases["linux"], batch, keys)
    shown = "\n".join("".join(g for g, _ in row) for row in expected)
    assert " in module TARNWICK at address " in shown and "Hit any key to return to system" in shown
    assert "Quorvane - Tarnwick" in shown
    cells, cursor = dos_screen(dos_program, tmp_path / "dos-run", cases["dos"], batch, keys)
    for row in range(25):
        assert cells[row] == expected[row], (
            f"row {row + 1}:\n  DOS   {''.join(g for g, _ in cells[row])!r}\n"
            f"  Linux {''.join(g for g, _ in expected[row])!r}")
    assert cursor == expected_cursor
