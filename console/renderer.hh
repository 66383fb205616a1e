// The renderer: from what the terminal shows to what the screen model wants it
// to show, as the fewest ECMA-48/VT bytes that every current terminal reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.hh"

namespace keldra {

// How the terminal draws its cursor (DECSCUSR).
enum class CursorStyle : std::uint8_t {
  terminal_own,  // DECSCUSR 0: whatever the user's terminal draws by default
  block,         // DECSCUSR 1: blinking block, for shapes reaching the top half of the cell
  underline,     // DECSCUSR 3: blinking underline, for shapes in the lower half
};

// The terminal's cells in the model's area (top-left 25 by 80, or 24 by 80 on a terminal of
// 24 rows), its cursor and its appearance. Rows are the terminal's own, counted from 1.
struct TerminalState {
  // codes[row - 1][column - 1]; blanks (0, 32, 255) are all held as 32.
  std::array<std::array<std::uint8_t, screen_columns>, screen_rows> codes{};
  // How many rows the terminal has for the model: rows past this one are never addressed.
  int rows = screen_rows;
  // False when the terminal's contents are not known: rendering then clears it first.
  bool cells_known = false;
  // Where the terminal's cursor stands; 0 when not known (after writing column 80
  // the terminal waits to wrap, and terminals differ in where a relative move goes).
  int row = 0;
  int column = 0;
  std::optional<bool> visible;
  std::optional<CursorStyle> style;
};

// The bytes and the terminal's state after them.
struct Rendering {
  std::string bytes;
  TerminalState shown;
};

// The style that shows `shape`: the start shape is the terminal's own cursor,
// a shape from line 4 down an underline, any other a block.
CursorStyle style_for(CursorShape shape, CursorShape shape_at_start);

// What the terminal should show for `screen`; the cursor of column 81 stands in column 80.
TerminalState wanted_state(const Screen& screen);

// The bytes that turn `shown` into `wanted`, with `shown` turned into what the terminal
// shows after them.
std::string render_over(TerminalState& shown, const TerminalState& wanted);

// The sequence that sets `style`.
std::string_view style_sequence(CursorStyle style);

}  // namespace keldra
