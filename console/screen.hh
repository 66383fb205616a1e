// The screen services: the 25 by 80 text screen as a model of cells and cursor,
// and the operations the picker draws with. Nothing here knows of terminals; the
// display (console/display.hh) shows a Screen on one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldra {

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;
// The text window is rows 1 to this one; only it scrolls.
inline constexpr int text_window_bottom = 24;

struct Cell {
  std::uint8_t code = 32;
  std::uint8_t attribute = 7;
  friend constexpr bool operator==(Cell, Cell) = default;
};

// A cursor shape as start and stop scan line of the character cell, each 0 to 31.
struct CursorShape {
  int start = 7;
  int stop = 7;
  friend constexpr bool operator==(CursorShape, CursorShape) = default;
};

// The shape of the colour text modes before any is set.
inline constexpr CursorShape default_cursor_shape{7, 7};
// What the display is sent for a hidden cursor: bit 5 of the start line marks it hidden.
inline constexpr CursorShape hidden_cursor_shape{0x27, 0x07};

// Where print_text's bytes go when standard output is not the console.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

struct Screen {
  // cells[row - 1][column - 1].
  std::array<std::array<Cell, screen_columns>, screen_rows> cells{};
  // The logical cursor: row 1 to 25, column 1 to 81 (81: the last write filled column 80).
  int row = 1;
  int column = 1;
  bool visible = false;
  CursorShape shape = default_cursor_shape;
  // The shape last sent to the display (hidden_cursor_shape while hidden); none before the first.
  std::optional<CursorShape> shape_sent;
  // How many times a shape was sent to the display.
  std::uint32_t shape_sends = 0;
  bool soft_key_line = false;
  // The cursor shape found at program start, given back by restore_screen.
  CursorShape shape_at_start = default_cursor_shape;
  // Bells rung so far; the display sounds one when this has grown.
  std::uint32_t bells = 0;
  // Set when standard output is not the console: print_text writes there instead.
  TextSink* redirect = nullptr;
};

// A screen at program start: `found` is the cursor shape the display had (the
// default shape stands in when its start line is greater than its stop line),
// `redirect` where print_text writes when standard output is not the console.
Screen make_screen(CursorShape found = default_cursor_shape, TextSink* redirect = nullptr);

// Blanks all 25 rows and homes the cursor; visibility and shape stay.
void clear_screen(Screen& screen);

// Switches the soft-key line; switching it off while on blanks row 25.
void set_soft_key_line(Screen& screen, bool on);

// Moves the cursor and sets its appearance; every argument may be left out.
// "Illegal function call" for a value out of range or a stop line without a start line.
void place_cursor(Screen& screen, std::optional<int> row = {}, std::optional<int> column = {},
                  std::optional<int> visible = {}, std::optional<int> start = {},
                  std::optional<int> stop = {});

// Writes `text` at the cursor (or to the redirect), then a line end when `line_end`.
void print_text(Screen& screen, std::string_view text, bool line_end);

// The one-character text of `code`; "Illegal function call" outside 0 to 255.
std::string char_from_code(int code);

// The first text followed by the second.
std::string join(std::string_view first, std::string_view second);

// Shows the cursor where it is with the shape found at start; the soft-key line goes off.
void restore_screen(Screen& screen);

// The cell at row and column, both counted from 1.
inline Cell& cell_at(Screen& screen, int row, int column) {
  return screen.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}
inline const Cell& cell_at(const Screen& screen, int row, int column) {
  return screen.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

}  // namespace keldra
