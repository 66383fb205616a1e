/*
 * Models a text screen in memory: printing and cursor calls change a Screen's cells and logical
 * cursor, and nothing is drawn here. print_text is the main path; it copies stretches of glyphs
 * straight into the current row and hands acting codes to act_on one at a time. Column 81 marks a
 * full row whose wrap waits until more is printed, so filling the last column does not scroll by
 * itself. Cursor changes end in show_cursor, which records the shape to send. With a redirect set,
 * print_text leaves cells and cursor alone.
 */
#include "console/screen.hh"

#include <algorithm>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/failure.hh"

namespace keldra {
namespace {

constexpr Location place_cursor_site{segment::screen, 0x0010};
constexpr Location char_from_code_site{segment::screen, 0x0020};

constexpr int max_scan_line = 31;
constexpr std::size_t longest_fitting_text = 255;

void blank_row(Screen& screen, int row) {
  screen.cells[static_cast<std::size_t>(row - 1)].fill(Cell{});
}

void blank_text_window(Screen& screen) {
  for (int row = 1; row <= text_window_bottom; ++row) blank_row(screen, row);
}

// Rows 2 to 24 move up to rows 1 to 23 and row 24 becomes blank; row 25 never moves.
void scroll_text_window(Screen& screen) {
  // A forward copy is right for this overlap: the destination starts first, so each row is read
  // before it is overwritten.
  std::copy(screen.cells.begin() + 1, screen.cells.begin() + text_window_bottom,
            screen.cells.begin());
  blank_row(screen, text_window_bottom);
}

void line_end(Screen& screen) {
  // The test also catches row 25, which place_cursor can select: a line end there scrolls the
  // window and lands on row 24.
  if (screen.row >= text_window_bottom) {
    scroll_text_window(screen);
    screen.row = text_window_bottom;
  } else {
    ++screen.row;
  }
  screen.column = 1;
}

void put_glyph(Screen& screen, std::uint8_t code) {
  if (screen.column > screen_columns) line_end(screen);
  cell_at(screen, screen.row, screen.column) = Cell{code, 7};
  ++screen.column;
}

bool at_tab_stop(int column) {
  // Column 81 counts as a stop, so a tab from column 75 writes six spaces and leaves the wrap
  // pending.
  return column > 1 && (column - 1) % 8 == 0;
}

// Shows the cursor with its visibility and shape: the shape goes to the display
// only when it differs from the last one sent, or always when `resend`.
void show_cursor(Screen& screen, bool resend) {
  CursorShape wanted = screen.visible ? screen.shape : hidden_cursor_shape;
  if (resend || screen.shape_sent != wanted) {
    screen.shape_sent = wanted;
    ++screen.shape_sends;
  }
}

// Most codes show their glyph; only these control codes act instead.
bool acts(std::uint8_t code) {
  constexpr std::uint32_t acting = 1u << 7 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13 |
                                   1u << 28 | 1u << 29 | 1u << 30 | 1u << 31;
  // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
  return code < 32 && (acting >> code & 1) != 0;
}

// How many of the first `limit` bytes of `text` are glyphs, up to the first code that acts.
std::size_t glyphs_before_action(const char* text, std::size_t limit) {
  std::size_t n = 0;
#if defined(__SSE2__)
  // Sixteen at a time while none is below 32 (only those may act).
  const __m128i top_control = _mm_set1_epi8(31);
  for (; n + 16 <= limit; n += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
    // A byte equals its unsigned minimum with 31 exactly when it is 31 or less; a signed compare
    // would also catch 128 to 255. The loop below then sorts out which codes act.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, top_control), bytes);
    if (_mm_movemask_epi8(control) != 0) break;
  }
#endif
  while (n < limit && !acts(static_cast<std::uint8_t>(text[n]))) ++n;
  return n;
}

// Puts `n` glyphs into the cells from `cells` on, each with attribute 7.
void put_glyphs(Cell* cells, const char* text, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, code) == 0, "cells are written as words");
  // Sixteen codes interleaved with their attribute make sixteen cells.
  const __m128i attribute = _mm_set1_epi8(7);
  for (; i + 16 <= n; i += 16) {
    __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    auto* to = reinterpret_cast<__m128i*>(cells + i);
    _mm_storeu_si128(to, _mm_unpacklo_epi8(codes, attribute));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(codes, attribute));
  }
#endif
  for (; i < n; ++i) cells[i] = Cell{static_cast<std::uint8_t>(text[i]), 7};
}

void act_on(Screen& screen, std::uint8_t code) {
  switch (code) {
    case 7:
      ++screen.bells;
      break;
    case 9:
      // Writing before testing makes a tab already at a stop move on: from column 9 it writes
      // eight spaces, to column 17.
      do put_glyph(screen, 32);
      while (!at_tab_stop(screen.column));
      break;
    case 10:
    case 13:
      // Each code ends a line by itself, so 13 followed by 10 moves down two rows.
      line_end(screen);
      break;
    case 11:
      screen.row = 1;
      screen.column = 1;
      break;
    case 12:
      blank_text_window(screen);
      screen.row = 1;
      screen.column = 1;
      break;
    case 28:
      // From column 80 or 81 this goes to the next row's start; in rows 24 and 25 it stays put
      // there, without scrolling.
      if (screen.column < screen_columns) {
        ++screen.column;
      } else if (screen.row < text_window_bottom) {
        ++screen.row;
        screen.column = 1;
      }
      break;
    case 29:
      if (screen.column > 1) {
        --screen.column;
      } else if (screen.row > 1 && screen.row <= text_window_bottom) {
        --screen.row;
        screen.column = screen_columns;
      }
      break;
    case 30:
      if (screen.row > 1 && screen.row <= text_window_bottom) --screen.row;
      break;
    case 31:
      if (screen.row < text_window_bottom) ++screen.row;
      break;
    default:
      // Reached when a row is full and a glyph comes next: put_glyph wraps first.
      put_glyph(screen, code);
  }
}

// Redirected output keeps every byte but turns codes 10 and 13 into CR LF.
void print_redirected(TextSink& sink, std::string_view text, bool line_end) {
  std::string bytes;
  bytes.reserve(text.size() + 2);
  for (char byte : text) {
    if (byte == '\n' || byte == '\r') {
      bytes += "\r\n";
    } else {
      bytes += byte;
    }
  }
  if (line_end) bytes += "\r\n";
  sink.write(bytes);
}

}  // namespace

Screen make_screen(CursorShape found, TextSink* redirect) {
  Screen screen;
  // A hidden cursor's start of 0x27 (39) lies above its stop, so it is refused and restore_screen
  // later gives back the default.
  bool usable = found.start >= 0 && found.stop >= 0 && found.start <= found.stop &&
                found.stop <= max_scan_line;
  screen.shape_at_start = usable ? found : default_cursor_shape;
  screen.redirect = redirect;
  return screen;
}

void clear_screen(Screen& screen) {
  blank_text_window(screen);
  // While the soft-key line is on, row 25 keeps its cells.
  if (!screen.soft_key_line) blank_row(screen, screen_rows);
  screen.row = 1;
  screen.column = 1;
  show_cursor(screen, true);
}

void set_soft_key_line(Screen& screen, bool on) {
  if (on == screen.soft_key_line) return;
  screen.soft_key_line = on;
  if (!on) blank_row(screen, screen_rows);
}

void place_cursor(Screen& screen, std::optional<int> row, std::optional<int> column,
                  std::optional<int> visible, std::optional<int> start, std::optional<int> stop) {
  int lowest_row_allowed = screen.soft_key_line ? text_window_bottom : screen_rows;
  auto outside = [](std::optional<int> value, int low, int high) {
    return value && (*value < low || *value > high);
  };
  // Checks all arguments before the first field changes, so none is applied ahead of a bad one.
  if (outside(row, 1, lowest_row_allowed) || outside(column, 1, screen_columns) ||
      outside(visible, 0, 1) || outside(start, 0, max_scan_line) ||
      outside(stop, 0, max_scan_line) || (stop && !start)) {
    fail(message::illegal_function_call, place_cursor_site);
  }
  if (visible) screen.visible = *visible == 1;
  if (start) screen.shape = CursorShape{*start, stop.value_or(*start)};
  if (row) screen.row = *row;
  if (column) screen.column = *column;
  show_cursor(screen, false);
}

void print_text(Screen& screen, std::string_view text, bool line_end_wanted) {
  if (screen.redirect) {
    print_redirected(*screen.redirect, text, line_end_wanted);
    return;
  }
  auto room = static_cast<std::size_t>(screen_columns + 1 - screen.column);
  // At column 70 room is 11: eleven bytes stay on this row, twelve start on a new one. Acting
  // codes count towards the length too.
  bool fits = text.size() <= room && text.size() <= longest_fitting_text;
  if (!text.empty() && !fits && screen.column != 1) line_end(screen);
  while (!text.empty()) {
    auto code = static_cast<std::uint8_t>(text.front());
    // The column test keeps the loop moving: on a full row left and n would both be 0 and no text
    // would be taken.
    if (acts(code) || screen.column > screen_columns) {
      act_on(screen, code);
      text.remove_prefix(1);
      continue;
    }
    // The glyphs that fit in the rest of the row go in as one stretch.
    auto left = static_cast<std::size_t>(screen_columns + 1 - screen.column);
    std::size_t n = glyphs_before_action(text.data(), std::min(left, text.size()));
    put_glyphs(&cell_at(screen, screen.row, screen.column), text.data(), n);
    screen.column += static_cast<int>(n);
    text.remove_prefix(n);
  }
  if (line_end_wanted) line_end(screen);
  show_cursor(screen, false);
}

std::string char_from_code(int code) {
  if (code < 0 || code > 255) fail(message::illegal_function_call, char_from_code_site);
  return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

std::string join(std::string_view first, std::string_view second) {
  std::string text;
  text.reserve(first.size() + second.size());
  text += first;
  text += second;
  return text;
}

void restore_screen(Screen& screen) {
  screen.visible = true;
  screen.shape = screen.shape_at_start;
  // Set directly, not through set_soft_key_line, so row 25 keeps its cells; row and column stay
  // too.
  screen.soft_key_line = false;
  show_cursor(screen, false);
}

}  // namespace keldra
