/*
 * Drives a Display against a port that records its writes, and compares the exact terminal bytes
 * with what the model screen calls for. Most tests change the shared screen with the model's own
 * operations, flush it and look at the one write that came out, so an expected string depends on
 * what earlier flushes left on the terminal. Tests of the notice and of the 24-row view set the
 * port's size, and some check the result by feeding the bytes to an emulated terminal and
 * comparing cells. The notice's wording and the row mapping are also tested directly, without a
 * flush.
 */
#include "console/display.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_emulator.hh"
#include "tests/support/rendering.hh"

namespace keldra {
namespace {

using testing_support::RenderEmulator;

// Records each write as one entry; the size and the resize flag are set by the test.
struct RecordingPort : DisplayPort {
  std::vector<std::string> writes;
  // Rows come first, then columns. The default holds the whole 25-row model, so a test that leaves
  // it alone gets neither a notice nor a shortened view.
  TerminalSize terminal_size{25, 80};
  bool resized = false;
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  TerminalSize size() override { return terminal_size; }
  // Reading the flag also clears it, so one `resized = true` in a test causes one repaint and
  // later flushes send only differences again.
  bool take_resize() override { return std::exchange(resized, false); }
};

// The bytes written by one flush: one write, or nothing.
std::string flushed(Display& display, RecordingPort& port, const Screen& screen) {
  // The count taken before tells a silent flush from one that wrote: without it, `back()` would
  // return an earlier flush's bytes.
  std::size_t before = port.writes.size();
  display.flush(screen);
  EXPECT_LE(port.writes.size(), before + 1) << "more than one write in a flush";
  return port.writes.size() > before ? port.writes.back() : std::string();
}

// The display is constructed from the port, so `port` must stay declared before it. GoogleTest
// builds a new fixture for each test, so no terminal state carries over between tests.
struct display_test : testing::Test {
  RecordingPort port;
  Display display{port};
  Screen screen = make_screen();
};

TEST_F(display_test, the_first_flush_clears_the_whole_terminal_and_hides_the_cursor) {
  clear_screen(screen);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[0m\x1b[H\x1b[2J\x1b[?25l");
  // Nothing changed since the first flush, so no write may happen at all, not even an empty one;
  // the count of writes below confirms it.
  EXPECT_EQ(flushed(display, port, screen), "");
  EXPECT_EQ(port.writes.size(), 1u);
}

// The steps run in order on one screen and one display, so adding, removing or moving a step
// changes what the later ones must send.
TEST_F(display_test, each_flush_sends_what_changed_since_the_last) {
  struct Step {
    const char* name;
    void (*operation)(Screen&);
    std::string want;
  };
  // After "Hi\r\n" the cursor is at row 2, column 1. Reaching column 3 by rewriting two blanks
  // takes two bytes, fewer than an escape sequence. Likewise going from row 2 to row 3 in the same
  // column is a single "\n".
  const std::vector<Step> steps = {
      {"clearing", [](Screen& s) { clear_screen(s); }, "\x1b[0m\x1b[H\x1b[2J\x1b[?25l"},
      {"nothing", [](Screen&) {}, ""},
      {"a text with a line end", [](Screen& s) { print_text(s, "Hi", true); }, "Hi\r\n"},
      {"a placement", [](Screen& s) { place_cursor(s, 2, 3); }, "  "},
      {"the wait loop's first placement", [](Screen& s) { place_cursor(s, 2, 3, 1, 4, 5); },
       "\x1b[3 q\x1b[?25h"},
      {"the wait loop moving down", [](Screen& s) { place_cursor(s, 3, 3, 1, 4, 5); }, "\n"},
      {"the wait loop again in place", [](Screen& s) { place_cursor(s, 3, 3, 1, 4, 5); }, ""},
      {"a marker",
       [](Screen& s) {
         // From column 3 the cursor backs up one cell, and the arrow, three bytes of UTF-8, brings
         // it to column 3 again. The last placement asks for that very place, so it adds no bytes.
         place_cursor(s, 3, 2);
         print_text(s, char_from_code(26), false);
         place_cursor(s, 3, 3, 1, 4, 5);
       },
       "\b\xe2\x86\x92"},
      {"a bell", [](Screen& s) { print_text(s, "\a", false); }, "\a"},
      {"clearing at the end", [](Screen& s) { clear_screen(s); }, "\x1b[0m\x1b[H\x1b[2J"},
      {"restoring the terminal's cursor", [](Screen& s) { restore_screen(s); }, "\x1b[0 q"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.operation(screen);
    EXPECT_EQ(flushed(display, port, screen), step.want);
  }
}

TEST_F(display_test, restore_shows_a_hidden_cursor_in_the_terminal_own_style) {
  clear_screen(screen);
  display.flush(screen);
  restore_screen(screen);
  // The terminal's style was never changed, so only the visibility goes out.
  EXPECT_EQ(flushed(display, port, screen), "\x1b[?25h");
  // Empty row and column leave the cursor where it is. The cursor is already visible, so only the
  // style goes out: 0 and 7 give style 1, where 4 and 5 give style 3 in the other tests.
  place_cursor(screen, {}, {}, 1, 0, 7);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[1 q");
  place_cursor(screen, {}, {}, 0);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[?25l");
  // Now both the style and the visibility differ from the terminal's own, so restoring sends both,
  // the style first.
  restore_screen(screen);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[0 q\x1b[?25h");
}

// The notice's lines as the display writes them, from the top left.
std::string notice_bytes(TerminalSize size) {
  std::string bytes;
  for (const std::string& line : small_terminal_notice(size)) {
    // Line ends go between lines and not after the last, as a final one could scroll a notice that
    // fills the terminal's rows.
    if (!bytes.empty()) bytes += "\r\n";
    bytes += line;
  }
  return bytes;
}

TEST_F(display_test, a_small_terminal_shows_a_notice_until_it_is_big_enough) {
  port.terminal_size = {20, 60};
  clear_screen(screen);
  print_text(screen, "menu", true);
  EXPECT_EQ(flushed(display, port, screen),
            "\x1b[0m\x1b[H\x1b[2J" + notice_bytes({20, 60}) + "\x1b[?25l");
  EXPECT_TRUE(display.showing_notice());
  // The model goes on changing behind the notice while nothing is written; the repaint further
  // down must therefore show "more" as well as "menu".
  print_text(screen, "more", true);
  EXPECT_EQ(flushed(display, port, screen), "");

  port.terminal_size = {30, 100};
  port.resized = true;
  std::string repaint = flushed(display, port, screen);
  // The notice already hid the cursor, so the repaint does not send the hiding sequence again.
  EXPECT_EQ(repaint, "\x1b[0m\x1b[H\x1b[2Jmenu\r\nmore\r\n");
  EXPECT_EQ(display.shown().codes, wanted_state(screen).codes);
  EXPECT_FALSE(display.showing_notice());
}

TEST_F(display_test, the_notice_fits_the_terminal_and_says_what_size_is_needed) {
  struct Case {
    TerminalSize size;
    std::vector<std::string> want;
  };
  // Sizes are rows, then columns, while the text says columns by rows. The first case fills its
  // 100 columns exactly, so "larger." wraps. At 4 by 20 the long wording would take six lines, so
  // a shorter one is expected, and at 3 by 20 the shortest. At 3 by 5 the word "80x24;" is wider
  // than a line and is split after five characters, and what is left after three rows is dropped.
  const std::vector<Case> cases = {
      {{24, 100},
       {"This menu needs a terminal of at least 80 columns by 24 rows; this one is 100 by 24. "
        "Make the window",
        "larger."}},
      {{23, 70},
       {"This menu needs a terminal of at least 80 columns by 24 rows; this one",
        "is 70 by 23. Make the window larger."}},
      {{25, 79},
       {"This menu needs a terminal of at least 80 columns by 24 rows; this one is 79 by",
        "25. Make the window larger."}},
      {{17, 58},
       {"This menu needs a terminal of at least 80 columns by 24",
        "rows; this one is 58 by 17. Make the window larger."}},
      {{5, 30},
       {"This menu needs a terminal of", "at least 80 columns by 24", "rows; this one is 30 by 5.",
        "Make the window larger."}},
      {{4, 20},
       {"The menu needs 80 by", "24; this terminal is", "20 by 4. Make the", "window larger."}},
      {{3, 20}, {"Needs 80x24; is", "20x3. Make the", "window larger."}},
      // Under 20 by 3 the way on no longer fits: the size alone, cut to the rows.
      {{2, 20}, {"Needs 80x24; is 20x2"}},
      {{1, 8}, {"Needs"}},
      {{3, 5}, {"Needs", "80x24", "; is"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.columns << " by " << c.size.rows);
    EXPECT_EQ(small_terminal_notice(c.size), c.want);
  }
}

TEST_F(display_test, the_notice_names_the_window_the_user_has) {
  // The window's name replaces "terminal" and counts in the wrapping: the first line is now 99
  // characters long, so "window" moves to the next line.
  EXPECT_EQ(small_terminal_notice({24, 100}, "console window"),
            (std::vector<std::string>{"This menu needs a console window of at least 80 columns "
                                      "by 24 rows; this one is 100 by 24. Make the",
                                      "window larger."}));
  EXPECT_EQ(small_terminal_notice({4, 24}, "console window"),
            (std::vector<std::string>{"The menu needs 80 by 24;", "this console window is",
                                      "24 by 4. Make the window", "larger."}));
}

TEST_F(display_test, the_notice_says_the_way_on_on_every_small_terminal_from_20_by_3) {
  // Behind the notice every key is dropped: only a larger window goes on.
  for (int rows = 3; rows <= 30; ++rows) {
    for (int columns = 20; columns <= 130; ++columns) {
      // Sizes that fit the menu show no notice; the rest of the grid is small in rows, in columns
      // or in both.
      if (rows >= least_rows && columns >= screen_columns) continue;
      SCOPED_TRACE(testing::Message() << columns << " by " << rows);
      std::vector<std::string> lines = small_terminal_notice({rows, columns});
      ASSERT_LE(lines.size(), static_cast<std::size_t>(rows));
      std::string text;
      for (const std::string& line : lines) {
        ASSERT_LE(line.size(), static_cast<std::size_t>(columns));
        // Joining the lines with single spaces undoes the wrapping, so a phrase broken across two
        // lines can still be found.
        text += (text.empty() ? "" : " ") + line;
      }
      ASSERT_TRUE(text.ends_with(". Make the window larger.")) << text;
      // Builds "20 by 3." or "20x3.", as the wordings differ in form. The closing full stop makes
      // the row count match whole, so 3 rows are not found in "20 by 30.".
      auto size_text = [&](std::string_view between) {
        std::string size = std::to_string(columns);
        size.append(between).append(std::to_string(rows)).append(".");
        return size;
      };
      ASSERT_TRUE(text.find(size_text(" by ")) != std::string::npos ||
                  text.find(size_text("x")) != std::string::npos)
          << text;
    }
  }
}

TEST_F(display_test, a_terminal_of_24_rows_shows_the_menu_and_never_addresses_row_25) {
  // Every flush goes to a strict terminal of 24 rows, which shows the model's rows of the
  // display's view at every step.
  port.terminal_size = {24, 80};
  // The emulator lives through all the steps, so a cell that one flush leaves wrong is still wrong
  // for the comparisons after it.
  RenderEmulator terminal;
  terminal.rows = 24;
  struct Step {
    const char* name;
    void (*operation)(Screen&);
    // The model row expected on the terminal's top row: 1 shows model rows 1 to 24, and 2 shows
    // rows 2 to 25.
    int first_row;
  };
  const std::vector<Step> steps = {
      {"a frame of 23 rows, the cursor below it",
       [](Screen& s) {
         clear_screen(s);
         for (int i = 0; i < 23; ++i) print_text(s, std::string(79, '\xc4'), true);
       },
       1},
      {"the wait loop's cursor in the menu", [](Screen& s) { place_cursor(s, 2, 3, 1, 4, 5); }, 1},
      {"a text on row 24",
       [](Screen& s) {
         place_cursor(s, 24, 1);
         print_text(s, "row 24", false);
       },
       1},
      {"the cursor on row 25", [](Screen& s) { place_cursor(s, 25, 1); }, 2},
      {"text on row 25", [](Screen& s) { print_text(s, "row 25", false); }, 2},
      {"the cursor back at the top, row 25 still written", [](Screen& s) { place_cursor(s, 1, 1); },
       2},
      {"row 25 blank again",
       [](Screen& s) {
         // Six blanks cover the six characters of "row 25". The cursor must leave the row too,
         // since either text or the cursor there keeps the view at row 2.
         place_cursor(s, 25, 1);
         print_text(s, "      ", false);
         place_cursor(s, 3, 3);
       },
       1},
      {"a line end on row 24 scrolls the text window",
       [](Screen& s) {
         // The expected view still starts at row 1, so this line end must neither move the cursor
         // to row 25 nor put text there.
         place_cursor(s, 24, 1);
         print_text(s, "last", true);
       },
       1},
      {"clearing", [](Screen& s) { clear_screen(s); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.operation(screen);
    terminal.feed(flushed(display, port, screen));
    ScreenView view{step.first_row, 24};
    EXPECT_EQ(view_of(screen, port.terminal_size), view);
    EXPECT_EQ(display.view(), view);
    // The wanted state is in model rows and the emulator in terminal rows: with the view from row
    // 2, a cursor on model row 25 is expected on terminal row 24.
    TerminalState want = in_view(wanted_state(screen), view);
    EXPECT_EQ(terminal.faults, std::vector<std::string>{});
    EXPECT_EQ(terminal.cells, RenderEmulator::glyphs_of(want));
    EXPECT_EQ(terminal.row, want.row);
    EXPECT_EQ(terminal.column, want.column);
  }
}

TEST_F(display_test, a_view_shows_the_model_rows_from_its_first_row_down) {
  clear_screen(screen);
  // Rows get the letters A to Y, so the letter tells which model row ended up where. The code
  // arrays count from 0 and cursor rows from 1.
  for (int row = 1; row <= 25; ++row)
    cell_at(screen, row, 1).code = static_cast<std::uint8_t>('A' + row - 1);
  place_cursor(screen, 25, 7);
  TerminalState model = wanted_state(screen);
  TerminalState lower = in_view(model, {2, 24});
  EXPECT_EQ(lower.rows, 24);
  EXPECT_EQ(lower.codes[0][0], 'B');
  EXPECT_EQ(lower.codes[23][0], 'Y');
  EXPECT_EQ(lower.codes[24][0], 32) << "a row the terminal does not have holds nothing";
  EXPECT_EQ(lower.row, 24);
  EXPECT_EQ(lower.column, 7);
  TerminalState whole = in_view(model, {});
  EXPECT_EQ(whole.codes, model.codes);
  EXPECT_EQ(whole.row, 25);

  // Only a terminal of exactly 24 rows and at least 80 columns needs a view short of the model.
  EXPECT_EQ(view_of(screen, {25, 80}), (ScreenView{1, 25}));
  EXPECT_EQ(view_of(screen, {40, 132}), (ScreenView{1, 25}));
  // A size of 0 by 0 stands for an unknown one and gets the whole model.
  EXPECT_EQ(view_of(screen, {0, 0}), (ScreenView{1, 25}));
  EXPECT_EQ(view_of(screen, {24, 132}), (ScreenView{2, 24}));
  // With the cursor off row 25, only the text there can hold the view down, which separates the
  // two reasons for it.
  place_cursor(screen, 24, 7);
  EXPECT_EQ(view_of(screen, {24, 80}), (ScreenView{2, 24})) << "row 25 holds text";
  cell_at(screen, 25, 1).code = 0;
  EXPECT_EQ(view_of(screen, {24, 80}), (ScreenView{1, 24})) << "code 0 is a blank";
}

TEST_F(display_test, the_end_clears_a_notice_away_and_gives_the_cursor_back) {
  port.terminal_size = {23, 70};
  clear_screen(screen);
  place_cursor(screen, 2, 3, 1, 4, 5);
  display.flush(screen);
  ASSERT_TRUE(display.showing_notice());
  restore_screen(screen);
  std::size_t before = port.writes.size();
  display.finish(screen);
  ASSERT_EQ(port.writes.size(), before + 1);
  // The notice is erased and the menu is not drawn in its place; then the terminal's own cursor
  // style and a visible cursor are given back.
  EXPECT_EQ(port.writes.back(), "\x1b[0m\x1b[H\x1b[2J\x1b[0 q\x1b[?25h");
  EXPECT_FALSE(display.showing_notice());
  // Once given back, the terminal is not drawn on again while it stays small.
  display.finish(screen);
  print_text(screen, "x", false);
  display.flush(screen);
  EXPECT_EQ(port.writes.size(), before + 1);
}

TEST_F(display_test, the_end_on_a_terminal_that_fits_is_the_last_flush) {
  clear_screen(screen);
  place_cursor(screen, 2, 3, 1, 4, 5);
  display.flush(screen);
  clear_screen(screen);
  restore_screen(screen);
  std::size_t before = port.writes.size();
  display.finish(screen);
  ASSERT_EQ(port.writes.size(), before + 1);
  // The cells were already blank, so the second clearing costs only the move to the top left, with
  // no erasing. The cursor was visible, so only its style is reset.
  EXPECT_EQ(port.writes.back(), "\x1b[H\x1b[0 q");
}

TEST_F(display_test, a_resize_repaints_every_cell_from_the_model) {
  clear_screen(screen);
  print_text(screen, "\xda\xc4\xbf", true);
  place_cursor(screen, 5, 5, 1, 4, 5);
  display.flush(screen);
  // The size stays the same: the flag alone must cause the full repaint, as the terminal's
  // contents can no longer be relied on.
  port.resized = true;
  std::string repaint = flushed(display, port, screen);
  EXPECT_EQ(repaint, "\x1b[0m\x1b[H\x1b[2J\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\x1b[5;5H");

  RenderEmulator terminal;
  // Starting from "?" instead of blanks exposes a cell that the repaint neither erases nor writes.
  for (auto& cell : terminal.cells) cell = "?";
  terminal.feed(repaint);
  EXPECT_EQ(terminal.faults, std::vector<std::string>{});
  EXPECT_EQ(terminal.cells, RenderEmulator::glyphs_of(wanted_state(screen)));
}

TEST_F(display_test, an_unknown_size_is_taken_as_fitting) {
  port.terminal_size = {0, 0};
  clear_screen(screen);
  print_text(screen, "x", false);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[0m\x1b[H\x1b[2J\x1b[?25lx");
}

TEST_F(display_test, bells_are_sounded_once_per_flush_that_follows_them) {
  clear_screen(screen);
  display.flush(screen);
  // Three bells before one flush make one sound, and the flush after it, with no new bell, must
  // stay silent.
  print_text(screen, "\a\a\a", false);
  EXPECT_EQ(flushed(display, port, screen), "\a");
  EXPECT_EQ(flushed(display, port, screen), "");
}

}  // namespace
}  // namespace keldra
