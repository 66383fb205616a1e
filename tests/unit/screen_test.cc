/*
 * Checks a text screen of 25 rows and 80 columns through its free functions: printing, control
 * codes, wrapping, scrolling, cursor placement and output redirected to a sink. A test builds a
 * screen with make_screen, usually fills the cells with a known pattern, sets the cursor, calls
 * the function under test and then reads the cells, cursor and counters back. Rows and columns
 * count from 1, and rows 1 to 24 scroll as one window while row 25 stays apart. Table-driven tests
 * build a new screen for each case, so no case depends on the one before it.
 */
#include "console/screen.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.hh"

namespace keldra {
namespace {

// The codes of `count` cells from row and column on.
std::string codes_at(const Screen& screen, int row, int column, int count) {
  // The run stays within one row and does not continue on the next, so callers keep column + count
  // - 1 at 80 or below.
  std::string codes;
  for (int c = column; c < column + count; ++c)
    codes += static_cast<char>(cell_at(screen, row, c).code);
  return codes;
}

// A cleared screen whose every cell then holds '.', so untouched cells show.
Screen dotted_screen() {
  Screen screen = make_screen();
  clear_screen(screen);
  // The dots go in after clear_screen, which would otherwise blank them again.
  for (auto& row : screen.cells) row.fill(Cell{'.', 7});
  return screen;
}

// Every row filled with its own letter: row 1 'A', row 2 'B', ..., row 25 'Y'.
Screen lettered_screen() {
  Screen screen = make_screen();
  clear_screen(screen);
  for (int row = 1; row <= screen_rows; ++row) {
    // Rows count from 1 but the array from 0, hence row - 1.
    screen.cells[static_cast<std::size_t>(row - 1)].fill(
        Cell{static_cast<std::uint8_t>('A' + row - 1), 7});
  }
  return screen;
}

// A run of codes expected from row and column on. The length of `codes` decides how many cells are
// compared, so a '.' at either end also proves that the neighbouring cell was left alone.
struct CellsWanted {
  int row;
  int column;
  std::string codes;
};

// One print_text call: where the cursor starts, what is printed, and where the cursor must end. A
// want_column of 81 means that the row is full and the move to the next row is still pending. An
// empty `cells` list checks the cursor alone.
struct PrintCase {
  const char* name;
  int row;
  int column;
  // A std::string rather than a char pointer, because some texts contain the code 0. Those are
  // built with an explicit length, or they would end at their first byte.
  std::string text;
  bool line_end;
  int want_row;
  int want_column;
  std::vector<CellsWanted> cells;
};

// n must not be negative: the cast would turn it into a huge length.
std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

TEST(screen_test, print_text_writes_wraps_and_fits_by_the_rules_of_the_screen) {
  // The fitting rule depends on the cells left in the row. From column 42 there are 39 (42 to 80),
  // so 39 characters stay and end at column 81, while 40 start in column 1 of the next row. A text
  // that starts in column 1 is split instead: 100 characters fill row 3 and put 20 in row 4. Tab
  // stops are columns 1, 9, 17 and so on, so code 9 from column 8 writes one blank and from column
  // 73 writes eight, up to 81.
  const std::vector<PrintCase> cases = {
      {"79 characters with a line end leave column 80 untouched",
       5,
       1,
       repeat('a', 79),
       true,
       6,
       1,
       {{5, 1, repeat('a', 79) + "."}, {6, 1, "."}}},
      {"80 characters with a line end fill the row and add no empty row",
       5,
       1,
       repeat('a', 80),
       true,
       6,
       1,
       {{5, 1, repeat('a', 80)}, {6, 1, "."}}},
      {"80 characters without a line end leave the cursor in column 81",
       5,
       1,
       repeat('a', 80),
       false,
       5,
       81,
       {{5, 1, repeat('a', 80)}, {6, 1, "."}}},
      {"81 characters wrap the last into the next row",
       5,
       1,
       repeat('a', 81),
       false,
       6,
       2,
       {{6, 1, "a."}}},
      {"34 characters from column 42 fit",
       3,
       42,
       repeat('d', 34),
       false,
       3,
       76,
       {{3, 41, "." + repeat('d', 34) + "."}}},
      {"39 characters from column 42 fit exactly",
       3,
       42,
       repeat('d', 39),
       false,
       3,
       81,
       {{3, 42, repeat('d', 39)}, {4, 1, "."}}},
      {"40 characters from column 42 go to the next row first",
       3,
       42,
       repeat('d', 40),
       true,
       5,
       1,
       {{3, 42, "."}, {4, 1, repeat('d', 40) + "."}}},
      {"a long text from column 1 wraps without a line end first",
       3,
       1,
       repeat('w', 100),
       false,
       4,
       21,
       {{3, 1, repeat('w', 80)}, {4, 1, repeat('w', 20) + "."}}},
      {"an empty text with a line end is only the line end", 3, 42, "", true, 4, 1, {{3, 42, "."}}},
      {"an empty text without a line end does nothing", 3, 42, "", false, 3, 42, {{3, 42, "."}}},
      {"a line end on row 25 goes to row 24, column 1", 25, 1, "x", true, 24, 1, {{25, 1, "x."}}},
      {"code 26 shows as a cell and advances", 5, 2, "\x1a", false, 5, 3, {{5, 1, ".\x1a."}}},
      {"code 8 shows as a cell and does not move back",
       5,
       10,
       "ab\x08",
       false,
       5,
       13,
       {{5, 10, "ab\x08."}}},
      {"code 7 writes nothing and the cursor stays", 5, 10, "\x07", false, 5, 10, {{5, 10, "."}}},
      {"codes 0 to 6 and 14 to 27 are cells",
       5,
       1,
       std::string("\x00\x06\x0e\x1b", 4),
       false,
       5,
       5,
       {{5, 1, std::string("\x00\x06\x0e\x1b.", 5)}}},
      {"code 9 from column 1 writes eight blanks",
       7,
       1,
       "\t",
       false,
       7,
       9,
       {{7, 1, repeat(' ', 8) + "."}}},
      {"code 9 from column 8 writes one blank", 7, 8, "\t", false, 7, 9, {{7, 7, ". ."}}},
      {"code 9 from column 9 goes on to column 17",
       7,
       9,
       "\t",
       false,
       7,
       17,
       {{7, 8, "." + repeat(' ', 8) + "."}}},
      {"code 9 from column 80 writes one blank and stops at 81",
       7,
       80,
       "\t",
       false,
       7,
       81,
       {{7, 79, ". "}, {8, 1, "."}}},
      {"code 9 from column 73 stops at 81",
       7,
       73,
       "\t",
       false,
       7,
       81,
       {{7, 72, "." + repeat(' ', 8)}}},
      {"codes 10 and 13 are line ends",
       7,
       5,
       "a\nb\rc",
       false,
       9,
       2,
       {{7, 5, "a."}, {8, 1, "b."}, {9, 1, "c."}}},
      {"code 11 homes the cursor", 10, 40, "\x0b", false, 1, 1, {{10, 40, "."}, {1, 1, "."}}},
      {"code 28 moves right", 5, 10, "\x1c", false, 5, 11, {{5, 10, "."}}},
      {"code 28 from column 80 goes to the next row", 5, 80, "\x1c", false, 6, 1, {}},
      {"code 28 from column 80 of row 24 stays", 24, 80, "\x1c", false, 24, 80, {}},
      {"code 28 from column 80 of row 25 stays", 25, 80, "\x1c", false, 25, 80, {}},
      {"code 28 moves right on row 25", 25, 10, "\x1c", false, 25, 11, {}},
      {"code 29 moves left", 5, 10, "\x1d", false, 5, 9, {{5, 9, ".."}}},
      {"code 29 from column 1 goes to column 80 of the row above", 5, 1, "\x1d", false, 4, 80, {}},
      {"code 29 from column 1 of row 1 stays", 1, 1, "\x1d", false, 1, 1, {}},
      {"code 29 from column 1 of row 25 stays", 25, 1, "\x1d", false, 25, 1, {}},
      {"code 30 moves up", 5, 5, "\x1e", false, 4, 5, {}},
      {"code 30 on row 1 does nothing", 1, 5, "\x1e", false, 1, 5, {}},
      {"code 30 on row 25 does nothing", 25, 5, "\x1e", false, 25, 5, {}},
      {"code 31 moves down", 23, 5, "\x1f", false, 24, 5, {}},
      {"code 31 on row 24 does nothing", 24, 5, "\x1f", false, 24, 5, {}},
      {"code 31 on row 25 does nothing", 25, 5, "\x1f", false, 25, 5, {}},
      {"codes 30 and 31 keep column 81", 5, 1, repeat('a', 80) + "\x1e", false, 4, 81, {}},
  };
  for (const PrintCase& c : cases) {
    // Adds the case name to a failure message, since the checks below share the same lines for the
    // whole table.
    SCOPED_TRACE(c.name);
    Screen screen = dotted_screen();
    place_cursor(screen, c.row, c.column);
    print_text(screen, c.text, c.line_end);
    EXPECT_EQ(screen.row, c.want_row);
    EXPECT_EQ(screen.column, c.want_column);
    for (const CellsWanted& want : c.cells) {
      // The wanted text gives the count, so a case can look at one cell or at a whole row.
      EXPECT_EQ(codes_at(screen, want.row, want.column, static_cast<int>(want.codes.size())),
                want.codes)
          << "row " << want.row << " from column " << want.column;
    }
  }
}

// Column 81 is kept in the screen between calls, so the pending move to the next row must also
// work when the text that triggers it comes in a later print_text.
TEST(screen_test, text_after_a_full_row_goes_to_the_next_row_first) {
  Screen screen = dotted_screen();
  place_cursor(screen, 5, 1);
  print_text(screen, repeat('a', 80), false);
  print_text(screen, "b", false);
  EXPECT_EQ(codes_at(screen, 6, 1, 2), "b.");
  EXPECT_EQ(screen.row, 6);
  EXPECT_EQ(screen.column, 2);

  // A line end uses up the pending move instead of adding to it: from row 10, column 81, the
  // cursor goes to row 11 and not to row 12.
  place_cursor(screen, 10, 1);
  print_text(screen, repeat('a', 80), false);
  print_text(screen, "", true);
  EXPECT_EQ(screen.row, 11);
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(codes_at(screen, 11, 1, 1), ".");
}

// The tab first takes the pending move to row 6, column 1, and only then writes its blanks. Eight
// of them fill columns 1 to 8 and leave the cursor at 9.
TEST(screen_test, code_9_at_column_81_continues_on_the_next_row) {
  Screen screen = dotted_screen();
  place_cursor(screen, 5, 1);
  print_text(screen, repeat('a', 80) + "\t", false);
  EXPECT_EQ(codes_at(screen, 6, 1, 9), repeat(' ', 8) + ".");
  EXPECT_EQ(screen.row, 6);
  EXPECT_EQ(screen.column, 9);
}

// There is no wanted row, because every case here must end on row 24.
struct ScrollCase {
  const char* name;
  int row;
  int column;
  std::string text;
  bool line_end;
  int want_column;
};

TEST(screen_test, a_line_end_at_the_bottom_scrolls_the_text_window_only) {
  // The last two cases combine the fitting rule with scrolling. "xy" has one cell left at column
  // 80, so both characters move to the new row and the cursor ends at 3, not at 2. From column 50
  // only 31 cells remain, so the 40 characters move as a whole and end at 41.
  const std::vector<ScrollCase> cases = {
      {"line end asked on row 24", 24, 1, "", true, 1},
      {"code 10 on row 24", 24, 7, "\n", false, 1},
      {"code 13 on row 24", 24, 7, "\r", false, 1},
      {"line end asked on row 25", 25, 1, "", true, 1},
      {"two characters from column 80 of row 24", 24, 80, "xy", false, 3},
      {"a text that does not fit on row 24", 24, 50, repeat('z', 40), false, 41},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = lettered_screen();
    place_cursor(screen, c.row, c.column);
    print_text(screen, c.text, c.line_end);
    // After exactly one scroll each row shows the letter of the row below it: row 1 has 'B' and
    // row 23 has 'X'. A second scroll would put 'C' in row 1.
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(cell_at(screen, row, 1).code, 'A' + row) << "row " << row;
    }
    // Row 25 lies outside the scrolling window, so it keeps its letter even when the line end was
    // asked there.
    EXPECT_EQ(cell_at(screen, 25, 1).code, 'Y');
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen.column, c.want_column);
    // The row that scrolling uncovers must hold default cells. The loop starts at the cursor
    // because the printed text stands to the left of it.
    for (int column = c.want_column; column <= screen_columns; ++column) {
      EXPECT_EQ(cell_at(screen, 24, column), Cell{}) << "column " << column;
    }
  }
}

// The 81st character forces the scroll. From row 24, the 80 characters already written move up to
// row 23. From row 25 they stay where they are, row 23 receives the 'X' of row 24, and the last
// character lands on row 24.
TEST(screen_test, wrapping_past_column_80_of_rows_24_and_25_scrolls_the_text_window) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    Screen screen = lettered_screen();
    place_cursor(screen, row, 1);
    print_text(screen, repeat('w', 81), false);
    // Stops at row 22, since the content of row 23 depends on the starting row and is checked
    // separately.
    for (int r = 1; r <= 22; ++r) EXPECT_EQ(cell_at(screen, r, 1).code, 'A' + r) << "row " << r;
    EXPECT_EQ(codes_at(screen, 23, 1, 80), row == 24 ? repeat('w', 80) : repeat('X', 80));
    EXPECT_EQ(codes_at(screen, 24, 1, 80), "w" + repeat(' ', 79));
    EXPECT_EQ(codes_at(screen, 25, 1, 80), row == 25 ? repeat('w', 80) : repeat('Y', 80));
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen.column, 2);
  }
}

// The 23rd line end moves the cursor to row 24, which is still inside the window, so nothing
// scrolls and row 1 keeps its 'a'.
TEST(screen_test, twenty_three_lines_of_79_fill_rows_1_to_23_without_scrolling) {
  Screen screen = make_screen();
  clear_screen(screen);
  for (int line = 1; line <= 23; ++line) {
    print_text(screen, repeat(static_cast<char>('a' + line - 1), 79), true);
  }
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.column, 1);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(codes_at(screen, row, 1, 80), repeat(static_cast<char>('a' + row - 1), 79) + " ");
  }
}

// Code 12 is narrower than clear_screen: it spares row 25 even when the cursor stands there, but
// it also homes the cursor.
TEST(screen_test, code_12_blanks_rows_1_to_24_and_keeps_row_25) {
  Screen screen = lettered_screen();
  place_cursor(screen, 25, 30);
  print_text(screen, "\x0c", false);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(codes_at(screen, row, 1, 80), repeat(' ', 80));
  EXPECT_EQ(codes_at(screen, 25, 1, 80), repeat('Y', 80));
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 1);
}

TEST(screen_test, every_written_cell_has_attribute_7) {
  Screen screen = make_screen();
  clear_screen(screen);
  // The cells start with a different attribute, so a write that changed only the code would show
  // up.
  for (auto& row : screen.cells) row.fill(Cell{'.', 0x1f});
  print_text(screen, "ab\tc", true);
  print_text(screen, "\x0c", false);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(cell_at(screen, row, 1).attribute, 7);
  place_cursor(screen, 25, 1);
  print_text(screen, "q", false);
  EXPECT_EQ(cell_at(screen, 25, 1), (Cell{'q', 7}));
  // The neighbour keeps its old attribute, which shows that printing one character touches one
  // cell.
  EXPECT_EQ(cell_at(screen, 25, 2).attribute, 0x1f);
}

// The count adds up over calls: two codes in the first and one in the second give 3. Neither the
// letter nor the line end adds to it.
TEST(screen_test, code_7_counts_a_bell_for_each_code) {
  Screen screen = make_screen();
  clear_screen(screen);
  print_text(screen, "\a\a", false);
  print_text(screen, "x\a", true);
  EXPECT_EQ(screen.bells, 3u);
}

// The cursor was not made visible beforehand, so clearing must leave it hidden and send the hidden
// shape.
TEST(screen_test, clear_screen_blanks_all_rows_homes_and_keeps_the_cursor_appearance) {
  Screen screen = lettered_screen();
  place_cursor(screen, 12, 40);
  clear_screen(screen);
  for (int row = 1; row <= screen_rows; ++row) {
    // The check inside is an ASSERT, so the first wrong cell ends the test instead of giving up to
    // 2000 failures.
    for (int column = 1; column <= screen_columns; ++column)
      ASSERT_EQ(cell_at(screen, row, column), Cell{});
  }
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 1);
  EXPECT_FALSE(screen.visible);
  EXPECT_EQ(screen.shape_sent, hidden_cursor_shape);
}

// Only the change from on to off blanks row 25. Switching off a line that is already off must
// leave the row as it is, and neither switch moves the cursor or touches row 24.
TEST(screen_test, soft_key_line_off_blanks_row_25_only_when_it_was_on) {
  Screen screen = lettered_screen();
  place_cursor(screen, 7, 9);
  set_soft_key_line(screen, false);
  EXPECT_EQ(codes_at(screen, 25, 1, 80), repeat('Y', 80));

  set_soft_key_line(screen, true);
  EXPECT_TRUE(screen.soft_key_line);
  set_soft_key_line(screen, false);
  EXPECT_FALSE(screen.soft_key_line);
  EXPECT_EQ(codes_at(screen, 25, 1, 80), repeat(' ', 80));
  EXPECT_EQ(codes_at(screen, 24, 1, 80), repeat('X', 80));
  EXPECT_EQ(screen.row, 7);
  EXPECT_EQ(screen.column, 9);
}

// `shape` is the shape asked for, `shape_sent` the last one sent, and `shape_sends` counts the
// sends. Until the first send `shape_sent` is empty, so a hidden cursor is still sent once by
// clear_screen.
TEST(screen_test, visibility_and_shape_persist_and_the_shape_is_sent_only_when_it_changes) {
  Screen screen = make_screen();
  EXPECT_EQ(screen.shape_sent, std::nullopt);
  clear_screen(screen);
  EXPECT_EQ(screen.shape_sent, hidden_cursor_shape);
  EXPECT_EQ(screen.shape_sends, 1u);

  place_cursor(screen, 2, 3, 1, 4, 5);
  EXPECT_EQ(screen.shape_sent, (CursorShape{4, 5}));
  EXPECT_EQ(screen.shape_sends, 2u);
  // Moving the cursor with an unchanged shape must not raise the count.
  for (int repeat_count = 0; repeat_count < 5; ++repeat_count) place_cursor(screen, 3, 3, 1, 4, 5);
  EXPECT_EQ(screen.shape_sends, 2u);

  print_text(screen, "\x1a", false);
  place_cursor(screen, 9, 40);
  EXPECT_TRUE(screen.visible);
  EXPECT_EQ(screen.shape, (CursorShape{4, 5}));
  EXPECT_EQ(screen.shape_sends, 2u);

  // Clearing sends the shape again although it has not changed.
  clear_screen(screen);
  EXPECT_TRUE(screen.visible);
  EXPECT_EQ(screen.shape, (CursorShape{4, 5}));
  EXPECT_EQ(screen.shape_sends, 3u);

  place_cursor(screen, {}, {}, 0);
  EXPECT_EQ(screen.shape_sent, hidden_cursor_shape);
  EXPECT_EQ(screen.shape, (CursorShape{4, 5}));
  place_cursor(screen, {}, {}, 1);
  EXPECT_EQ(screen.shape_sent, (CursorShape{4, 5}));
  EXPECT_EQ(screen.shape_sends, 5u);
}

// An empty optional stands for an argument left out, and the current value must then stay.
struct PlacementCase {
  const char* name;
  std::optional<int> row, column, visible, start, stop;
  int want_row;
  int want_column;
  bool want_visible;
  CursorShape want_shape;
};

TEST(screen_test, place_cursor_takes_each_argument_or_keeps_what_is_there) {
  // The cursor starts at row 10, column 20, visible, lines 6 to 7.
  const std::vector<PlacementCase> cases = {
      {"nothing given", {}, {}, {}, {}, {}, 10, 20, true, {6, 7}},
      {"row only", 3, {}, {}, {}, {}, 3, 20, true, {6, 7}},
      {"column only", {}, 80, {}, {}, {}, 10, 80, true, {6, 7}},
      {"row 25 with the soft-key line off", 25, 1, {}, {}, {}, 25, 1, true, {6, 7}},
      {"hidden", {}, {}, 0, {}, {}, 10, 20, false, {6, 7}},
      {"start line alone sets both lines", {}, {}, {}, 2, {}, 10, 20, true, {2, 2}},
      {"start and stop", 1, 1, 1, 4, 5, 1, 1, true, {4, 5}},
      {"start above stop is kept as given", {}, {}, {}, 31, 0, 10, 20, true, {31, 0}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = make_screen();
    place_cursor(screen, 10, 20, 1, 6, 7);
    place_cursor(screen, c.row, c.column, c.visible, c.start, c.stop);
    EXPECT_EQ(screen.row, c.want_row);
    EXPECT_EQ(screen.column, c.want_column);
    EXPECT_EQ(screen.visible, c.want_visible);
    EXPECT_EQ(screen.shape, c.want_shape);
  }
}

// Carries the soft-key state because it decides whether row 25 is a legal row.
struct RefusalCase {
  const char* name;
  bool soft_key_line;
  std::optional<int> row, column, visible, start, stop;
};

TEST(screen_test, place_cursor_refuses_every_value_out_of_range) {
  const std::vector<RefusalCase> cases = {
      {"row 0", false, 0, {}, {}, {}, {}},
      {"row 26", false, 26, {}, {}, {}, {}},
      {"row 25 with the soft-key line on", true, 25, {}, {}, {}, {}},
      {"column 0", false, {}, 0, {}, {}, {}},
      {"column 81", false, {}, 81, {}, {}, {}},
      {"visible 2", false, {}, {}, 2, {}, {}},
      {"visible -1", false, {}, {}, -1, {}, {}},
      {"start line 32", false, {}, {}, {}, 32, {}},
      {"start line -1", false, {}, {}, {}, -1, {}},
      {"stop line 32", false, {}, {}, {}, 0, 32},
      {"stop line -1", false, {}, {}, {}, 0, -1},
      {"stop line without a start line", false, {}, {}, {}, {}, 5},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = make_screen();
    set_soft_key_line(screen, c.soft_key_line);
    place_cursor(screen, 4, 4);
    try {
      place_cursor(screen, c.row, c.column, c.visible, c.start, c.stop);
      // Reached only if place_cursor did not throw. Without it an accepted bad value could pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, message::illegal_function_call);
      EXPECT_EQ(failure.where.segment, segment::screen);
    }
    // A refused call must change nothing, so place_cursor has to check its arguments before it
    // stores any of them.
    EXPECT_EQ(screen.row, 4);
    EXPECT_EQ(screen.column, 4);
    EXPECT_FALSE(screen.visible);
    EXPECT_EQ(screen.shape, default_cursor_shape);
  }
}

TEST(screen_test, char_from_code_gives_one_byte_and_refuses_codes_outside_0_to_255) {
  // Code 0 must also give a string of length 1, not an empty one.
  for (int code : {0, 7, 26, 32, 127, 255}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(char_from_code(code), std::string(1, static_cast<char>(code)));
  }
  // -1 and 256 lie directly outside the two ends of the range.
  for (int code : {-1, 256, 32767}) {
    SCOPED_TRACE(code);
    try {
      char_from_code(code);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, message::illegal_function_call);
      EXPECT_EQ(failure.where.segment, segment::screen);
    }
  }
}

TEST(screen_test, join_puts_the_second_text_after_the_first) {
  // The explicit length 2 is needed because the wanted text begins with a zero byte. Code 72 is
  // 'H'.
  EXPECT_EQ(join(char_from_code(0), char_from_code(72)), std::string("\x00H", 2));
  EXPECT_EQ(join("", "ab"), "ab");
  EXPECT_EQ(join("ab", ""), "ab");
}

TEST(screen_test, restore_screen_shows_the_start_shape_and_keeps_the_cells) {
  struct Case {
    CursorShape found;
    CursorShape want;
  };
  const std::vector<Case> cases = {
      {{6, 7}, {6, 7}},
      {{0, 13}, {0, 13}},
      {{7, 6}, default_cursor_shape},
      {{0, 40}, default_cursor_shape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.found.start << " to " << c.found.stop);
    Screen screen = make_screen(c.found);
    clear_screen(screen);
    print_text(screen, "kept", false);
    // Sets another shape, a cursor position and the soft-key line, so the checks can tell what
    // restore_screen resets from what it leaves: the position and the printed text stay.
    place_cursor(screen, 5, 6, 1, 4, 5);
    set_soft_key_line(screen, true);
    restore_screen(screen);
    EXPECT_TRUE(screen.visible);
    EXPECT_EQ(screen.shape, c.want);
    EXPECT_EQ(screen.shape_sent, c.want);
    EXPECT_FALSE(screen.soft_key_line);
    EXPECT_EQ(codes_at(screen, 1, 1, 5), "kept ");
    EXPECT_EQ(screen.row, 5);
    EXPECT_EQ(screen.column, 6);
  }
}

// Collects what print_text sends when standard output is redirected.
struct RecordingSink : TextSink {
  std::string bytes;
  // Appending copies the bytes, so the view need not outlive the call. The pieces join in order,
  // and the tests do not depend on how many writes print_text makes.
  void write(std::string_view more) override { bytes += more; }
};

// With a sink, print_text bypasses the screen model: no wrapping, no tab stops, no cursor movement
// and no bell count. Only codes 10 and 13 and the requested line end are translated, each to CR
// LF.
TEST(screen_test, redirected_print_text_writes_bytes_unchanged_but_line_ends_as_cr_lf) {
  struct Case {
    const char* name;
    std::string text;
    bool line_end;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain text with a line end", "abc", true, "abc\r\n"},
      {"codes 10 and 13 become CR LF", "a\nb\rc", false, "a\r\nb\r\nc"},
      {"control codes and high codes pass unchanged", "\a\t\x0b\x0c\x1a\x1c\xff", false,
       "\a\t\x0b\x0c\x1a\x1c\xff"},
      {"a long text is not wrapped", repeat('q', 100), false, repeat('q', 100)},
      {"an empty text with a line end", "", true, "\r\n"},
      {"an empty text alone", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the screen, which receives its address, so the sink is destroyed after the
    // screen.
    RecordingSink sink;
    Screen screen = make_screen(default_cursor_shape, &sink);
    clear_screen(screen);
    place_cursor(screen, 3, 42);
    print_text(screen, c.text, c.line_end);
    EXPECT_EQ(sink.bytes, c.want);
    EXPECT_EQ(screen.row, 3);
    EXPECT_EQ(screen.column, 42);
    // Code 7 goes out as a byte here and is not counted as a bell.
    EXPECT_EQ(screen.bells, 0u);
    EXPECT_EQ(codes_at(screen, 3, 1, 80), repeat(' ', 80));
  }
}

TEST(screen_test, redirected_output_leaves_clear_screen_and_place_cursor_on_the_screen) {
  RecordingSink sink;
  Screen screen = make_screen(default_cursor_shape, &sink);
  // Writes through the reference that cell_at returns, so that clear_screen has something to
  // blank.
  cell_at(screen, 4, 4).code = 'x';
  clear_screen(screen);
  EXPECT_EQ(cell_at(screen, 4, 4).code, ' ');
  place_cursor(screen, 9, 9, 1, 4, 5);
  EXPECT_EQ(screen.row, 9);
  EXPECT_EQ(screen.shape_sent, (CursorShape{4, 5}));
  // Only printed text belongs in the sink; clearing and cursor placement must add nothing to it.
  EXPECT_EQ(sink.bytes, "");
}

}  // namespace
}  // namespace keldra
