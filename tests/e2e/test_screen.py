"""The screen services shown on real terminal emulators: the screen driver runs in
a pseudo-terminal under pyte and under tmux, and every cell the emulator shows is
compared with the model's grid."""

import pytest

from screen_harness import PyteRun, TmuxRun, differences, glyph, print_line

TOP = "┌──┬" + "─" * 33 + "┬──┬" + "─" * 36 + "┐ "
BODY = "│  │" + " " * 33 + "│  │" + " " * 36 + "│ "
SEPARATOR = "├──┴" + "─" * 33 + "┴──┴" + "─" * 36 + "┤ "
HELP_1 = "│ Use the arrow keys to move around the menu, <TAB> selects the module, and  │ "
HELP_2 = "│        and <ENTER> assembles the selected modules into a single file.      │ "
TITLE = "│ Quorvane - Tarnwick .09" + " " * 52 + "│ "
BOTTOM = "└" + "─" * 76 + "┘ "
FRAME = [TOP] + [BODY] * 17 + [SEPARATOR, HELP_1, HELP_2, TITLE, BOTTOM]


def cp437(text: str) -> bytes:
    return text.encode("cp437")


def menu_script() -> str:
    """The menu as the picker draws it: the frame, three descriptions, the wait loop's cursor, a marker."""
    assert all(len(line) == 79 for line in FRAME)
    lines = ["clear"] + [print_line(cp437(line)) for line in FRAME]
    descriptions = [b"Back up the documents folder", b"A" * 34, b"Dial \x1b]0;pwned\x07 \x1b[2J out"]
    for m, text in enumerate(descriptions, start=1):
        lines += [f"place {m + 1} 5", print_line(text[:34])]
    lines += ["place 2 42", print_line(b"Right column, module 18")]
    lines += ["place 2 3 1 4 5", "place 3 3 1 4 5", "place 3 2", "char 26 0", "place 3 3 1 4 5"]
    return "\n".join(lines)


def check_cells(model, rows, columns=80, first_row=1, shown_rows=25):
    wrong = differences(model, rows, columns, first_row, shown_rows)
    assert wrong == [], "\n".join(wrong[:20])


@pytest.mark.parametrize("flush", ["each", "at-end"])
def test_screen_menu_under_pyte_matches_the_model_cell_for_cell(program, tmp_path, flush):
    args = [] if flush == "each" else ["--flush-at-end"]
    run = PyteRun(program("screen_driver"), menu_script(), tmp_path, args=args)
    model = run.wait_for_model()
    check_cells(model, run.rows())
    assert run.cursor() == model.shown_cursor() == (3, 3)
    assert not run.screen.cursor.hidden
    # The frame and its control-code description are what the picker draws.
    assert model.text_rows()[0].rstrip() == TOP.rstrip()
    assert run.rows()[2][4:38] == "A" * 34
    assert run.rows()[3][4:38].startswith("Dial ←]0;pwned ←[2J out ")
    assert run.rows()[2][1] == "→"
    assert run.screen.title == ""
    assert run.finish() == 0


def test_screen_menu_under_tmux_matches_the_model_cell_for_cell(program, tmp_path):
    run = TmuxRun(program("screen_driver"), menu_script(), tmp_path)
    try:
        model = run.wait_for_model()
        rows = run.settle(model.text_rows())
        check_cells(model, rows)
        assert run.cursor() == model.shown_cursor() == (3, 3)
        assert run.cursor_visible()
        assert run.tmux("display-message", "-p", "-t", "screen", "#{pane_title}").strip() != "pwned"
    finally:
        run.close()


def all_codes_script() -> str:
    lines = ["clear"]
    for code in range(256):
        lines.append(f"poke {2 + code // 32} {5 + 2 * (code % 32)} {code}")
    return "\n".join(lines)


def test_screen_all_256_codes_show_their_glyphs_under_pyte(program, tmp_path):
    run = PyteRun(program("screen_driver"), all_codes_script(), tmp_path)
    model = run.wait_for_model()
    rows = run.rows()
    for code in range(256):
        r, c = 1 + code // 32, 4 + 2 * (code % 32)
        assert rows[r][c] == glyph(code), f"code {code}"
    check_cells(model, rows)
    # The only control bytes that reached the terminal are the cursor moves CR, LF and BS
    # and the ESC of sequences; the cells above show that none came from a cell.
    assert all(b >= 0x20 or b in b"\x1b\r\n\b" for b in run.output)
    assert b"\x1b]" not in run.output and b"\x1bP" not in run.output
    assert run.finish() == 0


def test_screen_all_256_codes_show_their_glyphs_under_tmux(program, tmp_path):
    run = TmuxRun(program("screen_driver"), all_codes_script(), tmp_path)
    try:
        model = run.wait_for_model()
        check_cells(model, run.settle(model.text_rows()))
    finally:
        run.close()


def edges_script() -> str:
    """Scrolling, row 25, tabs and the cursor codes at the text window's edges."""
    lines = ["clear", "place 15 40", print_line(b"\x0c", False), print_line(b"after 12", True)]
    lines += [print_line(f"line {n:02}".encode() + b"." * 60) for n in range(1, 27)]
    lines += ["place 25 1", print_line(b"row 25 \x1b stays", False)]
    lines += ["place 25 79", print_line(b"\x1c\x1c", False), print_line(b"X", False)]
    lines += ["place 24 80", print_line(b"\x1c", False), print_line(b"\x1f", False), print_line(b"Q", False)]
    lines += ["place 1 1", print_line(b"\x1d", False), print_line(b"\x1e", False), print_line(b"T", False)]
    lines += ["place 5 1", print_line(b"\ta\tb\x08" + b"\t" * 8 + b"c", False)]
    lines += ["place 8 1", print_line(b"\x1d", False), print_line(b"W", False)]
    lines += ["place 10 80", print_line(b"x\x07y", True)]
    lines += ["place 12 42", print_line(b"z" * 40, True)]
    lines += ["place 20 10 0", print_line(b"\x0b" + b"home", False)]
    return "\n".join(lines)


@pytest.mark.parametrize("flush", ["each", "at-end"])
def test_screen_edges_and_scrolling_under_pyte_match_the_model(program, tmp_path, flush):
    args = [] if flush == "each" else ["--flush-at-end"]
    run = PyteRun(program("screen_driver"), edges_script(), tmp_path, args=args)
    model = run.wait_for_model()
    check_cells(model, run.rows())
    text = model.text_rows()
    # 26 lines with line ends scroll the first three off; row 25 never scrolls.
    # 27 lines with line ends leave the last 23 on rows 1 to 23; row 25 never scrolls.
    assert text[0] == "home 04" + "." * 60 + " " * 13
    assert text[22].startswith("line 26") and text[23] == " " * 79 + "Q"
    assert text[4].startswith(" " * 8 + "a" + " " * 7 + "b◘" + " " * 62) and text[5][0] == "c"
    assert text[6][79] == "W"
    assert text[24].startswith("row 25 ← stays") and text[24][79] == "X"
    assert run.cursor() == (1, 5)
    assert run.screen.cursor.hidden
    assert run.output.count(b"\x07") == 1
    assert run.finish() == 0


def test_screen_edges_and_scrolling_under_tmux_match_the_model(program, tmp_path):
    run = TmuxRun(program("screen_driver"), edges_script(), tmp_path)
    try:
        model = run.wait_for_model()
        check_cells(model, run.settle(model.text_rows()))
        assert run.cursor() == (1, 5)
        assert not run.cursor_visible()
    finally:
        run.close()


def test_screen_first_clear_blanks_the_whole_larger_terminal(program, tmp_path):
    shell = b"".join(b"shell output %02d " % n + b"#" * 80 + b"\r\n" for n in range(40))
    run = PyteRun(program("screen_driver"), "clear\n" + print_line(b"top left"), tmp_path,
                  rows=30, columns=100, before=shell)
    model = run.wait_for_model()
    rows = run.rows()
    check_cells(model, rows, columns=100)
    assert all(row[80:] == " " * 20 for row in rows)
    assert all(row == " " * 100 for row in rows[25:])
    assert run.finish() == 0


NOTICE_60_BY_20 = ["This menu needs a terminal of at least 80 columns by 24",
                   "rows; this one is 60 by 20. Make the window larger."]


def test_screen_small_terminal_shows_a_notice_then_the_menu_after_a_resize_under_pyte(program, tmp_path):
    run = PyteRun(program("screen_driver"), menu_script(), tmp_path, rows=20, columns=60)
    model = run.wait_for_model()
    rows = run.rows()
    assert [row.rstrip() for row in rows[:2]] == NOTICE_60_BY_20
    assert all(row.strip() == "" for row in rows[2:])
    run.resize(25, 80)
    check_cells(model, run.rows())
    assert run.cursor() == (3, 3)
    assert not run.screen.cursor.hidden
    assert run.finish() == 0


def test_screen_small_terminal_and_resize_under_tmux(program, tmp_path):
    run = TmuxRun(program("screen_driver"), menu_script(), tmp_path, rows=20, columns=60)
    try:
        model = run.wait_for_model()
        assert [row.rstrip() for row in run.settle(NOTICE_60_BY_20)[:2]] == NOTICE_60_BY_20
        run.tmux("resize-window", "-t", "screen", "-x", "80", "-y", "24")
        check_cells(model, run.settle(model.text_rows()[:24]), shown_rows=24)
        assert run.cursor() == (3, 3)
    finally:
        run.close()


@pytest.mark.parametrize("rows,columns,wanted", [
    (23, 70, ["This menu needs a terminal of at least 80 columns by 24 rows; this one",
              "is 70 by 23. Make the window larger."]),
    # qterminal's first window.
    (17, 58, ["This menu needs a terminal of at least 80 columns by 24",
              "rows; this one is 58 by 17. Make the window larger."]),
    (3, 20, ["Needs 80x24; is", "20x3. Make the", "window larger."]),
])
def test_screen_notice_is_wrapped_to_the_terminal(program, tmp_path, rows, columns, wanted):
    run = PyteRun(program("screen_driver"), menu_script(), tmp_path, rows=rows, columns=columns)
    run.wait_for_model()
    shown = run.rows()
    assert [row.rstrip() for row in shown[:len(wanted)]] == wanted
    assert all(row.strip() == "" for row in shown[len(wanted):])
    assert run.finish() == 0


@pytest.mark.parametrize("harness", ["pyte", "tmux"])
def test_screen_menu_on_24_rows_shows_rows_1_to_24_then_2_to_25(program, tmp_path, harness):
    """A terminal one row short of the model shows the menu; once text reaches row 25 it
    shows rows 2 to 25, and every cell of the model is still there."""
    script = menu_script() + "\n" + "\n".join(["place 25 1", print_line(b"bottom row", False)])
    if harness == "pyte":
        run = PyteRun(program("screen_driver"), menu_script(), tmp_path, rows=24)
        model = run.wait_for_model()
        check_cells(model, run.rows(), shown_rows=24)
        assert run.cursor() == (3, 3)
        assert run.finish() == 0
        lower = tmp_path / "lower"
        lower.mkdir()
        run = PyteRun(program("screen_driver"), script, lower, rows=24)
        model = run.wait_for_model()
        assert model.text_rows()[24].startswith("bottom row")
        check_cells(model, run.rows(), first_row=2, shown_rows=24)
        assert run.cursor() == (24, 11)
        assert run.finish() == 0
        return
    run = TmuxRun(program("screen_driver"), script, tmp_path, rows=24)
    try:
        model = run.wait_for_model()
        wanted = model.text_rows()[1:25]
        check_cells(model, run.settle(wanted), first_row=2, shown_rows=24)
    finally:
        run.close()


def test_screen_redirected_print_text_goes_to_standard_output_unchanged(program, tmp_path):
    out = tmp_path / "out.bin"
    script = "\n".join(["clear", "place 7 9", print_line(b"a\rb\nc\x07\x1b[2J\xc4"), print_line(b"", False),
                        print_line(b"x" * 100, False), "place 9 3 1 4 5"])
    run = PyteRun(program("screen_driver"), script, tmp_path, stdout_path=out,
                  before=b"old shell text\r\n")
    model = run.wait_for_model()
    assert out.read_bytes() == b"a\r\nb\r\nc\x07\x1b[2J\xc4\r\n" + b"x" * 100
    # clear_screen and place_cursor still act on the terminal, which shows blanks only.
    assert all(row.strip() == "" for row in run.rows())
    check_cells(model, run.rows())
    assert run.cursor() == (9, 3)
    assert b"\x07" not in run.output
    assert run.finish() == 0


def test_screen_restore_gives_back_the_terminal_cursor_and_keeps_the_screen(program, tmp_path):
    script = menu_script() + "\nrestore"
    run = PyteRun(program("screen_driver"), script, tmp_path)
    model = run.wait_for_model()
    assert run.finish() == 0
    # After the program has ended the main screen still shows what it left.
    check_cells(model, run.rows())
    assert run.output.endswith(b"\x1b[0 q")
    assert b"\x1b[?1049h" not in run.output and b"\x1b[?47h" not in run.output
    assert not run.screen.cursor.hidden
    assert run.cursor() == (3, 3)


def test_screen_refused_value_stops_the_script(program, tmp_path):
    script = "\n".join(["clear", print_line(b"before"), "place 26 1", print_line(b"after")])
    run = PyteRun(program("screen_driver"), script, tmp_path)
    model = run.wait_for_model()
    assert model.text_rows()[0].startswith("before ")
    assert "after" not in "".join(model.text_rows())
    assert model.failure == "Illegal function call"
    check_cells(model, run.rows())
    assert run.finish() == 1
