/*
 * Compares the renderer's bytes with literal strings, and then with what a terminal makes of them.
 * The table tests start from one blank state, alter a shown and a wanted copy, and expect the
 * exact bytes that lead from one to the other. Further tests check how a Screen and a cursor shape
 * become a wanted state. The last two feed the bytes to RenderEmulator, whose fault list must stay
 * empty even when the picture is right. The state that render returns must describe the terminal
 * after the bytes, since the next rendering starts from it.
 */
#include "console/renderer.hh"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/cp437.hh"
#include "render_emulator.hh"
#include "tests/support/rendering.hh"

namespace keldra {
namespace {

using testing_support::RenderEmulator;

// A terminal known to show blanks, the cursor hidden at row 1, column 1, its own style.
TerminalState blank_state() {
  TerminalState state;
  for (auto& row : state.codes) row.fill(32);
  // A default TerminalState gets the whole screen cleared first, as the unknown-terminal test
  // shows; the small-change tables need known cells instead.
  state.cells_known = true;
  state.row = 1;
  state.column = 1;
  state.visible = false;
  state.style = CursorStyle::terminal_own;
  return state;
}

// Rows and columns count from 1, the array from 0. Each char is one code page 437 code, so C4h
// fills a single cell here and becomes three UTF-8 bytes only in the rendering. Nothing wraps: the
// codes must fit between `column` and column 80.
void put(TerminalState& state, int row, int column, std::string_view codes) {
  for (char code : codes) {
    state.codes[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] =
        static_cast<std::uint8_t>(code);
    ++column;
  }
}

// The cursor shown in each style, for the tables' states.
void shown_underline(TerminalState& state) {
  state.visible = true;
  state.style = CursorStyle::underline;
}
void shown_block(TerminalState& state) {
  state.visible = true;
  state.style = CursorStyle::block;
}
void shown_own(TerminalState& state) {
  state.visible = true;
  state.style = CursorStyle::terminal_own;
}

TEST(renderer_test, cursor_moves_take_the_shortest_sequence) {
  struct Case {
    int from_row, from_column, to_row, to_column;
    std::string want;
  };
  // A 0 is an unknown row or column. Lengths decide most cases: from 5,7 to 5,4 three BS take 3
  // bytes and ESC[4G takes 4, but to 5,3 both need 4 and the absolute form wins. From an unknown
  // column no bare line feed is sent: 5,0 to 6,1 begins with CR, and 5,0 to 6,7 is addressed in
  // full.
  const std::vector<Case> cases = {
      {0, 0, 1, 1, "\x1b[H"},      {0, 0, 5, 1, "\x1b[5H"},
      {0, 0, 5, 7, "\x1b[5;7H"},   {3, 3, 3, 3, ""},
      {5, 7, 5, 8, "\x1b[C"},      {5, 7, 5, 20, "\x1b[20G"},
      {5, 20, 5, 7, "\x1b[7G"},    {12, 40, 12, 1, "\r"},
      {5, 0, 5, 7, "\x1b[7G"},     {5, 0, 5, 1, "\r"},
      {5, 7, 6, 1, "\r\n"},        {5, 0, 6, 1, "\r\n"},
      {5, 7, 9, 1, "\x1b[9H"},     {9, 7, 5, 1, "\x1b[5H"},
      {5, 7, 6, 7, "\n"},          {6, 7, 5, 7, "\x1bM"},
      {5, 0, 6, 7, "\x1b[6;7H"},   {5, 7, 6, 8, "\n\x1b[C"},
      {20, 70, 2, 3, "\x1b[2;3H"}, {2, 3, 3, 3, "\n"},
      {2, 40, 18, 40, "\x1b[18d"}, {0, 5, 5, 5, "\x1b[5;5H"},
      {9, 9, 1, 1, "\x1b[H"},      {5, 7, 5, 10, "\x1b[3C"},
      {15, 70, 15, 68, "\b\b"},    {15, 7, 19, 1, "\x1b[4E"},
      {19, 7, 15, 1, "\x1b[4F"},   {12, 40, 18, 40, "\x1b[6B"},
      {18, 40, 12, 40, "\x1b[6A"}, {15, 0, 19, 1, "\x1b[4E"},
      {5, 7, 7, 7, "\n\n"},        {5, 7, 8, 7, "\n\n\n"},
      {7, 7, 5, 7, "\x1b[5d"},     {5, 7, 5, 4, "\b\b\b"},
      {5, 7, 5, 3, "\x1b[3G"},     {5, 7, 7, 1, "\r\n\n"},
      {5, 1, 6, 1, "\n"},          {24, 80, 25, 1, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.from_row << "," << c.from_column << " to " << c.to_row << "," << c.to_column);
    EXPECT_EQ(cursor_move(c.from_row, c.from_column, c.to_row, c.to_column), c.want);
  }
}

TEST(renderer_test, small_changes_send_exactly_these_bytes) {
  struct Case {
    const char* name;
    void (*shown)(TerminalState&);
    void (*wanted)(TerminalState&);
    std::string want;
  };
  // Byte counts explain the choices: writing over the unchanged q costs 1 byte where ESC[C costs
  // 3, and erasing eleven cells with ESC[K costs 3 where one blank costs 1. A closing ESC[H
  // appears where the cursor is wanted back at 1,1.
  const std::vector<Case> cases = {
      {"nothing changed", [](TerminalState&) {}, [](TerminalState&) {}, ""},
      {"one changed cell", [](TerminalState&) {}, [](TerminalState& s) { put(s, 5, 10, "x"); },
       "\x1b[5;10Hx\x1b[H"},
      {"one box cell as UTF-8", [](TerminalState&) {},
       [](TerminalState& s) { put(s, 2, 1, "\xc4"); }, "\n\xe2\x94\x80\x1b[H"},
      {"a control code cell as its glyph", [](TerminalState&) {},
       [](TerminalState& s) {
         put(s, 1, 1, "\x1b\x07");
         // Two glyphs from column 1 leave the cursor in column 3, so no move follows them.
         s.column = 3;
       },
       "\xe2\x86\x90\xe2\x80\xa2"},
      {"a cursor move", [](TerminalState&) {},
       [](TerminalState& s) {
         s.row = 3;
         s.column = 3;
       },
       "\x1b[3;3H"},
      {"a glyph in column 80 forgets the column", [](TerminalState&) {},
       [](TerminalState& s) {
         put(s, 5, 80, "x");
         // The glyph leaves the row known and the column unknown; CR reaches column 1 without
         // relying on it.
         s.row = 5;
       },
       "\x1b[5;80Hx\r"},
      {"a short unchanged gap is written over", [](TerminalState& s) { put(s, 5, 11, "q"); },
       [](TerminalState& s) {
         put(s, 5, 10, "aqb");
         s.row = 5;
         s.column = 13;
       },
       "\x1b[5;10Haqb"},
      {"a long unchanged gap is skipped", [](TerminalState&) {},
       [](TerminalState& s) {
         put(s, 5, 10, "a");
         put(s, 5, 30, "b");
         s.row = 5;
         s.column = 31;
       },
       "\x1b[5;10Ha\x1b[30Gb"},
      {"blanking the rest of a row erases it",
       [](TerminalState& s) { put(s, 7, 1, "hello world"); }, [](TerminalState&) {},
       "\x1b[7H\x1b[K\x1b[H"},
      {"one blank is written, not erased", [](TerminalState& s) { put(s, 7, 1, "h"); },
       [](TerminalState&) {}, "\x1b[7H \x1b[H"},
      {"showing the cursor with the underline", [](TerminalState&) {}, shown_underline,
       "\x1b[3 q\x1b[?25h"},
      {"a shape change of a shown cursor", shown_underline, shown_block, "\x1b[1 q"},
      {"a hidden cursor's shape waits", [](TerminalState&) {},
       [](TerminalState& s) { s.style = CursorStyle::block; }, ""},
      {"hiding comes before the cells", shown_underline,
       [](TerminalState& s) {
         s.visible = false;
         s.style = CursorStyle::underline;
         put(s, 1, 1, "z");
         s.column = 2;
       },
       "\x1b[?25lz"},
      {"the terminal's own cursor back", shown_underline, shown_own, "\x1b[0 q"},
      {"an emptied screen is cleared whole",
       [](TerminalState& s) {
         // Every cell differs, so a single clear is cheaper than erasing row by row. ESC[H comes
         // before it and already puts the cursor where it is wanted.
         for (auto& row : s.codes) row.fill('x');
       },
       [](TerminalState&) {}, "\x1b[0m\x1b[H\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both states start blank, so what only `shown` sets has to be removed by the rendering, and
    // what should stay must be set in both.
    TerminalState shown = blank_state();
    c.shown(shown);
    TerminalState wanted = blank_state();
    c.wanted(wanted);
    Rendering rendering = render(shown, wanted);
    EXPECT_EQ(rendering.bytes, c.want);
    // Style and visibility are judged by the bytes alone: a hidden cursor's new shape sends
    // nothing yet.
    EXPECT_EQ(rendering.shown.codes, wanted.codes);
    EXPECT_EQ(rendering.shown.row, wanted.row);
    EXPECT_EQ(rendering.shown.column, wanted.column);
  }
}

TEST(renderer_test, an_unknown_terminal_is_cleared_whole_first) {
  TerminalState wanted = blank_state();
  put(wanted, 1, 1, "ab");
  wanted.column = 3;
  // The attributes are reset before the clear because many terminals erase with the current
  // background colour. Hiding is sent although the cursor may be hidden already, as the visibility
  // is unknown too.
  EXPECT_EQ(render(TerminalState{}, wanted).bytes, "\x1b[0m\x1b[H\x1b[2J\x1b[?25lab");
}

TEST(renderer_test, cursor_style_follows_the_shape) {
  struct Case {
    CursorShape shape;
    CursorStyle want;
  };
  // In these cases a start line of 4 or more with a stop not above it gives the underline, a lower
  // start the block, and so does a stop before the start, as in 5 to 2.
  const std::vector<Case> cases = {
      {{4, 5}, CursorStyle::underline}, {{6, 7}, CursorStyle::underline},
      {{4, 4}, CursorStyle::underline}, {{0, 7}, CursorStyle::block},
      {{3, 7}, CursorStyle::block},     {{0, 0}, CursorStyle::block},
      {{5, 2}, CursorStyle::block},     {{7, 7}, CursorStyle::terminal_own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape.start << " to " << c.shape.stop);
    EXPECT_EQ(style_for(c.shape, default_cursor_shape), c.want);
  }
  EXPECT_EQ(style_for({0, 13}, {0, 13}), CursorStyle::terminal_own);
  EXPECT_EQ(style_for({7, 7}, {0, 13}), CursorStyle::underline);
}

TEST(renderer_test, codes_0_and_255_are_wanted_as_the_blank_they_show) {
  Screen screen = make_screen();
  clear_screen(screen);
  cell_at(screen, 7, 1).code = 0;
  cell_at(screen, 7, 2).code = 255;
  cell_at(screen, 7, 3).code = 254;
  TerminalState wanted = wanted_state(screen);
  EXPECT_EQ(wanted.codes[6][0], 32);
  EXPECT_EQ(wanted.codes[6][1], 32);
  EXPECT_EQ(wanted.codes[6][2], 254);
  TerminalState shown = wanted;
  // Only the third cell differs now. The bytes go straight to 7;3, which shows that the two
  // replaced codes cause no output.
  shown.codes[6][2] = 32;
  EXPECT_EQ(render(shown, wanted).bytes, "\x1b[7;3H\xe2\x96\xa0\x1b[H");
}

TEST(renderer_test, the_cursor_of_column_81_stands_in_column_80) {
  Screen screen = make_screen();
  clear_screen(screen);
  // Eighty characters fill row 1 exactly; the model then waits in column 81 instead of wrapping, a
  // column no terminal can be sent to.
  print_text(screen, std::string(80, 'a'), false);
  ASSERT_EQ(screen.column, 81);
  TerminalState wanted = wanted_state(screen);
  EXPECT_EQ(wanted.row, 1);
  EXPECT_EQ(wanted.column, 80);
}

TEST(renderer_test, all_256_codes_reach_the_terminal_as_glyphs_never_as_control_codes) {
  Screen screen = make_screen();
  clear_screen(screen);
  // Four rows of 64 codes, from row 2 and column 3 on: code 65 lands in row 3, column 4, and code
  // 255 in row 5, column 66.
  for (int code = 0; code < 256; ++code)
    cell_at(screen, 2 + code / 64, 3 + code % 64).code = static_cast<std::uint8_t>(code);
  place_cursor(screen, 1, 1, 1, 4, 5);
  TerminalState wanted = wanted_state(screen);
  Rendering rendering = render(TerminalState{}, wanted);

  // Every byte below 20h is a cursor move (CR, LF, BS) or the ESC of a CSI sequence or of
  // RI, and every move and sequence is the renderer's own: the emulator below checks
  // that the cells show the glyphs.
  const std::string& bytes = rendering.bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x7f) ADD_FAILURE() << "DEL at " << i;
    // Bytes of a multi-byte UTF-8 glyph are 80h or above, so they cannot be mistaken for control
    // bytes here. A raw 07h would fail the next check.
    if (b >= 0x20 || b == '\r' || b == '\n' || b == '\b') continue;
    ASSERT_EQ(b, 0x1b) << "control byte at " << i;
    ASSERT_LT(i + 1, bytes.size());
    EXPECT_TRUE(bytes[i + 1] == '[' || bytes[i + 1] == 'M') << "at " << i;
  }
  RenderEmulator terminal;
  terminal.feed(bytes);
  EXPECT_EQ(terminal.faults, std::vector<std::string>{});
  EXPECT_EQ(terminal.bells, 0);
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    // This holds for codes 0 and 255 as well, although the wanted state has 32 there, because
    // their glyph is the same blank.
    EXPECT_EQ(terminal.at(2 + code / 64, 3 + code % 64),
              cp437_glyph(static_cast<std::uint8_t>(code)));
  }
  EXPECT_EQ(terminal.cells, RenderEmulator::glyphs_of(wanted));
}

// Random screens rendered over random screens: the terminal must end up showing
// exactly the wanted cells and cursor, through the renderer's own sequences only.
TEST(renderer_test, any_change_leaves_the_terminal_showing_the_wanted_state) {
  // The fixed seed makes a failing round repeat with the same standard library.
  std::mt19937 random(437);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto scribble = [&](TerminalState& state) {
    int strokes = pick(0, 40);
    for (int s = 0; s < strokes; ++s) {
      int row = pick(1, 25);
      int column = pick(1, 80);
      // The stroke ends in its own row at the latest: from column 80 only length 1 is possible.
      int length = pick(1, 81 - column);
      int kind = pick(0, 3);
      for (int c = column; c < column + length; ++c) {
        // Kinds 0 and 1 give runs of one code, which invite erasing and gaps; kinds 2 and 3 draw a
        // new code for each cell.
        std::uint8_t code = kind == 0   ? 32
                            : kind == 1 ? 196
                                        : static_cast<std::uint8_t>(pick(0, 255));
        // These states bypass wanted_state, so its replacement of 0 and 255 by the blank is
        // repeated here.
        state.codes[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)] =
            code == 0 || code == 255 ? 32 : code;
      }
    }
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // One round in three on a terminal of 24 rows, which never gets row 25 addressed
    // whatever the model wants there.
    int rows = pick(0, 2) == 0 ? 24 : 25;
    TerminalState shown = blank_state();
    scribble(shown);
    shown.rows = rows;
    shown.row = pick(1, rows);
    // Column 0 is the unknown column left by a glyph in column 80.
    shown.column = pick(0, 80);
    shown.visible = pick(0, 1) == 1;
    // Copied after the rows are set, and scribbled on again, so that much of the screen stays
    // equal and gaps occur.
    TerminalState wanted = shown;
    scribble(wanted);
    if (pick(0, 5) == 0) {
      for (auto& row : wanted.codes) row.fill(32);
    }
    wanted.row = pick(1, rows);
    wanted.column = pick(1, 80);
    wanted.visible = pick(0, 1) == 1;
    wanted.style = static_cast<CursorStyle>(pick(0, 2));

    Rendering rendering = render(shown, wanted);
    RenderEmulator terminal;
    // Must precede load, which fills only this many rows. The cell vector was already built for
    // 25, so with 24 rows just the first 1920 cells are compared below.
    terminal.rows = rows;
    terminal.load(shown);
    terminal.feed(rendering.bytes);
    ASSERT_EQ(terminal.faults, std::vector<std::string>{});
    auto cells = static_cast<std::ptrdiff_t>(rows * screen_columns);
    std::vector<std::string> want = RenderEmulator::glyphs_of(wanted);
    ASSERT_EQ(std::vector<std::string>(terminal.cells.begin(), terminal.cells.begin() + cells),
              std::vector<std::string>(want.begin(), want.begin() + cells));
    EXPECT_EQ(terminal.row, wanted.row);
    EXPECT_EQ(terminal.column, wanted.column);
    EXPECT_EQ(terminal.visible, *wanted.visible);
    for (int row = 0; row < rows; ++row) {
      EXPECT_EQ(rendering.shown.codes[static_cast<std::size_t>(row)],
                wanted.codes[static_cast<std::size_t>(row)]);
    }
    // Rendering again from the returned state must find nothing left to send, including a shape
    // held back for a hidden cursor.
    EXPECT_EQ(render(rendering.shown, wanted).bytes, "");
  }
}

}  // namespace
}  // namespace keldra
