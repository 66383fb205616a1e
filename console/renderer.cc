#include "console/renderer.hh"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/cp437.hh"

namespace keldra {
namespace {

// Default colours, then the cursor home and the whole terminal erased: ED 2
// reaches beyond the model's 80 by 25, so nothing of the shell stays beside or
// below it. The SGR 0 comes first because erased cells take the current colours.
constexpr std::string_view clear_all = "\x1b[0m\x1b[H\x1b[2J";
// Clears the rest of the row; only used where the model's cells there are blank
// and everything right of column 80 is blank since the first clear.
constexpr std::string_view erase_to_row_end = "\x1b[K";
constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";

std::uint8_t shown_code(std::uint8_t code) {
  return code == 0 || code == 255 ? 32 : code;
}

std::uint8_t code_at(const TerminalState& state, int row, int column) {
  return state.codes[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

// The decimal digits of a count or coordinate (0 to 999 here).
template <class Out>
void append_number(Out& s, int n) {
  if (n >= 100) s += static_cast<char>('0' + n / 100);
  if (n >= 10) s += static_cast<char>('0' + n / 10 % 10);
  s += static_cast<char>('0' + n % 10);
}

constexpr std::size_t digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// One part of a cursor move, known by its length before it is written: CSI with a count
// and a final byte (the count left out when it is 1), CUP, or one control repeated.
struct MovePart {
  enum class Kind : std::uint8_t { none, csi, cup, repeated } kind = Kind::none;
  int count = 0;   // the CSI count, the CUP row, the repetitions
  int column = 0;  // the CUP column
  char final_byte = 0;
  std::string_view unit;  // what is repeated

  static MovePart csi(int count, char final_byte) { return {Kind::csi, count, 0, final_byte, {}}; }
  static MovePart cup(int row, int column) { return {Kind::cup, row, column, 'H', {}}; }
  static MovePart repeated(std::string_view unit, int times) {
    return {Kind::repeated, times, 0, 0, unit};
  }

  std::size_t size() const {
    switch (kind) {
      case Kind::none:
        return 0;
      case Kind::csi:
        return 3 + (count != 1 ? digits(count) : 0);
      case Kind::cup:
        return 3 + (count != 1 || column != 1 ? digits(count) : 0) +
               (column != 1 ? 1 + digits(column) : 0);
      case Kind::repeated:
        return unit.size() * static_cast<std::size_t>(count);
    }
    return 0;
  }

  template <class Out>
  void append_to(Out& s) const {
    switch (kind) {
      case Kind::none:
        return;
      case Kind::csi:
        s += "\x1b[";
        if (count != 1) append_number(s, count);
        s += final_byte;
        return;
      case Kind::cup:
        s += "\x1b[";
        if (count != 1 || column != 1) append_number(s, count);
        if (column != 1) {
          s += ';';
          append_number(s, column);
        }
        s += 'H';
        return;
      case Kind::repeated:
        for (int i = 0; i < count; ++i) s += unit;
        return;
    }
  }
};

// A cursor move of up to two parts, written one after the other.
struct Move {
  MovePart first, second;
  std::size_t size() const { return first.size() + second.size(); }
  template <class Out>
  void append_to(Out& s) const {
    first.append_to(s);
    second.append_to(s);
  }
};

void keep_shorter(MovePart& best, const MovePart& candidate) {
  if (candidate.size() < best.size()) best = candidate;
}

void keep_shorter(Move& best, const Move& candidate) {
  if (candidate.size() < best.size()) best = candidate;
}

// The shortest move from where the cursor is to where it is wanted.
Move shortest_move(int from_row, int from_column, int to_row, int to_column) {
  if (from_row == to_row && from_column == to_column && from_row > 0 && from_column > 0) return {};
  // The first column of the next row, where each row of a full paint begins: LF from column
  // 1, CR LF from anywhere else. No move is shorter, so none is worked out.
  if (to_row == from_row + 1 && to_column == 1 && from_row > 0) {
    MovePart line_feed = MovePart::repeated("\n", 1);
    if (from_column == 1) return {line_feed, {}};
    return {MovePart::repeated("\r", 1), line_feed};
  }
  Move best{MovePart::cup(to_row, to_column), {}};
  // Output is not post-processed (raw mode), so CR only goes to column 1 and LF only one
  // row down; BS goes one column left. CR works from any column, the one waiting to wrap
  // after column 80 included; LF and BS are only sent from a known column. The target
  // is a row the terminal has, so LF never scrolls. RI (ESC M) goes one row up, and
  // scrolls only from the top row, which a move up never starts from.
  MovePart horizontal;
  bool carriage_return = false;
  if (from_column != to_column || from_column == 0) {
    horizontal = MovePart::csi(to_column, 'G');
    if (to_column == 1) {
      horizontal = MovePart::repeated("\r", 1);
      carriage_return = true;
    } else if (from_column > 0) {
      keep_shorter(horizontal, to_column > from_column
                                   ? MovePart::csi(to_column - from_column, 'C')
                                   : MovePart::csi(from_column - to_column, 'D'));
      if (to_column < from_column) {
        keep_shorter(horizontal, MovePart::repeated("\b", from_column - to_column));
      }
    }
  }
  if (from_row == to_row && from_row > 0) {
    keep_shorter(best, Move{horizontal, {}});
    return best;
  }
  if (from_row > 0) {
    MovePart vertical = MovePart::csi(to_row, 'd');
    keep_shorter(vertical, to_row > from_row ? MovePart::csi(to_row - from_row, 'B')
                                             : MovePart::csi(from_row - to_row, 'A'));
    if (to_row > from_row && (from_column > 0 || carriage_return)) {
      keep_shorter(vertical, MovePart::repeated("\n", to_row - from_row));
    }
    if (to_row < from_row) keep_shorter(vertical, MovePart::repeated("\x1bM", from_row - to_row));
    // The carriage return goes first: it also ends a wait to wrap.
    keep_shorter(best, carriage_return ? Move{horizontal, vertical} : Move{vertical, horizontal});
    // CNL and CPL go to column 1 wherever the cursor was in its row.
    if (to_column == 1) {
      keep_shorter(best, Move{to_row > from_row ? MovePart::csi(to_row - from_row, 'E')
                                                : MovePart::csi(from_row - to_row, 'F'),
                              {}});
    }
  }
  return best;
}

// A rendering's bytes as they are written. The string is sized ahead and written in place:
// a step only writes, and the string grows (a resize, which fills the new bytes) only when
// the room runs out. It is cut to what was written at the end.
class Output {
 public:
  // Room for `n` more bytes at the end of what was written.
  char* room(std::size_t n) {
    if (bytes_.size() - used_ < n) bytes_.resize(std::max(bytes_.size() * 2, used_ + n));
    return bytes_.data() + used_;
  }
  // Counts `n` bytes written into the room as written.
  void advance(std::size_t n) { used_ += n; }

  Output& operator+=(char byte) {
    *room(1) = byte;
    ++used_;
    return *this;
  }
  Output& operator+=(std::string_view bytes) {
    if (bytes.empty()) return *this;  // an empty view may hold no pointer at all
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
    return *this;
  }

  std::size_t size() const { return used_; }
  // The bytes written; the output is left empty.
  std::string take() {
    bytes_.resize(used_);
    used_ = 0;
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

// The shortest move to the right in a row, as shortest_move finds it: CSI C when it is
// shorter than CHA to the column (CUP, which also names the row, never is).
Move move_right(int from_column, int to_column) {
  int step = to_column - from_column;
  if (step == 1 || digits(step) < digits(to_column)) return {MovePart::csi(step, 'C'), {}};
  return {MovePart::csi(to_column, 'G'), {}};
}

// No move takes more than CUP to row 25, column 80 (8 bytes): counting a rewrite stops
// past that.
constexpr std::size_t longest_move = 8;

// The move right from `from_column` to `to_column` when it is shorter than writing the
// cells between again, which takes `rewrite` bytes; none when the rewrite is shorter. No
// move right takes fewer than 3 bytes (CSI C): a shorter rewrite needs no move worked out.
std::optional<Move> move_right_if_shorter(std::size_t rewrite, int from_column, int to_column) {
  if (rewrite < 3) return std::nullopt;
  Move move = move_right(from_column, to_column);
  if (rewrite < move.size()) return std::nullopt;
  return move;
}

// Writes the changed cells of `wanted` over `state`, left to right and top to
// bottom, moving the cursor as little as it can.
class Painter {
 public:
  Painter(TerminalState& state, const TerminalState& wanted) : state_(state), wanted_(wanted) {}

  // What paint_cells writes over a terminal whose cells are all blank (just cleared), in
  // one pass over each row: its glyphs as they come, and each gap of blanks between them
  // rewritten or moved over, whichever move_to would choose.
  void paint_cells_over_blanks() {
    for (int row = 1; row <= wanted_.rows; ++row) {
      const auto& wanted = wanted_.codes[static_cast<std::size_t>(row - 1)];
      int last = last_non_blank(row);
      if (last == 0) continue;
      int first = 1;
      while (wanted[static_cast<std::size_t>(first - 1)] == 32) ++first;
      move_to(row, first);
      // Room for the rest of the row: a glyph takes at most 3 bytes (its copy writes 4), a
      // rewritten gap a byte a blank; a move goes through the output itself.
      char* start = out_.room(sizeof(PackedGlyph) * screen_columns);
      char* next = start;
      for (int column = first; column <= last;) {
        std::uint8_t code = wanted[static_cast<std::size_t>(column - 1)];
        if (code != 32) {
          const PackedGlyph& glyph = packed_glyphs[code];
          std::memcpy(next, &glyph, sizeof glyph);
          next += glyph.size;
          ++column;
          continue;
        }
        int gap = 1;
        while (wanted[static_cast<std::size_t>(column - 1 + gap)] == 32) ++gap;
        // Rewriting costs a byte a blank, counted as move_to counts it.
        auto rewrite = std::min(static_cast<std::size_t>(gap), longest_move + 1);
        if (std::optional<Move> move = move_right_if_shorter(rewrite, column, column + gap)) {
          out_.advance(static_cast<std::size_t>(next - start));
          move->append_to(out_);
          start = next = out_.room(sizeof(PackedGlyph) * screen_columns);
        } else {
          for (int i = 0; i < gap; ++i) *next++ = ' ';  // a few: no move is longer
        }
        column += gap;
      }
      out_.advance(static_cast<std::size_t>(next - start));
      auto& shown = state_.codes[static_cast<std::size_t>(row - 1)];
      std::copy(wanted.begin() + (first - 1), wanted.begin() + last, shown.begin() + (first - 1));
      state_.row = row;
      state_.column = last < screen_columns ? last + 1 : 0;
    }
  }

  void paint_cells() {
    for (int row = 1; row <= wanted_.rows; ++row) {
      // Past the row's last glyph that is not a blank, the rest of the row is blank: a
      // cell changed there may be erased with the rest instead of written.
      int last_glyph = last_non_blank(row);
      for (int column = next_change(row, 1); column <= screen_columns;
           column = next_change(row, column)) {
        if (column > last_glyph && erasing_is_shorter(row, column)) {
          move_to(row, column);
          out_ += erase_to_row_end;
          for (int c = column; c <= screen_columns; ++c) set_code(row, c, 32);
          break;
        }
        move_to(row, column);  // mostly there already, just after the cell before
        // The changed cells from here on go out together, up to the row's last glyph.
        int end = column > last_glyph ? column + 1 : std::min(run_end(row, column), last_glyph + 1);
        put_run(row, column, end);
        column = end;
      }
    }
  }

  // Moves the cursor, or rewrites the unchanged cells in between when that is shorter.
  void move_to(int row, int column) {
    if (state_.row == row && state_.column == column) return;
    Move best;
    if (state_.row == row && state_.column > 0 && state_.column < column) {
      std::size_t rewrite = 0;
      for (int c = state_.column; c < column && rewrite <= longest_move; ++c)
        rewrite += cp437_glyph(code_at(wanted_, row, c)).size();
      std::optional<Move> move = move_right_if_shorter(rewrite, state_.column, column);
      if (!move) {
        put_run(row, state_.column, column);
        return;
      }
      best = *move;
    } else {
      best = shortest_move(state_.row, state_.column, row, column);
    }
    best.append_to(out_);
    state_.row = row;
    state_.column = column;
  }

  Output& out() { return out_; }

 private:
  void set_code(int row, int column, std::uint8_t code) {
    state_.codes[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = code;
  }

  // The glyph at the cursor, which then stands one column further, or nowhere
  // known after column 80.
  void put(int row, int column) { put_run(row, column, column + 1); }

  // The glyphs of columns `from` to `end` - 1, written from the cursor, which stands at
  // `from`. Each glyph is copied whole (4 bytes) and the output then advances by its size.
  void put_run(int row, int from, int end) {
    const auto& wanted = wanted_.codes[static_cast<std::size_t>(row - 1)];
    auto& shown = state_.codes[static_cast<std::size_t>(row - 1)];
    char* start = out_.room(sizeof(PackedGlyph) * static_cast<std::size_t>(end - from));
    char* next = start;
    for (int c = from; c < end; ++c) {
      const PackedGlyph& glyph = packed_glyphs[wanted[static_cast<std::size_t>(c - 1)]];
      std::memcpy(next, &glyph, sizeof glyph);
      next += glyph.size;
    }
    out_.advance(static_cast<std::size_t>(next - start));
    std::copy(wanted.begin() + (from - 1), wanted.begin() + (end - 1), shown.begin() + (from - 1));
    state_.column = end <= screen_columns ? end : 0;
  }

  // The row's last column whose wanted code is not a blank; 0 when all are.
  int last_non_blank(int row) const {
    const auto& wanted = wanted_.codes[static_cast<std::size_t>(row - 1)];
    int column = screen_columns;
    while (column > 0 && wanted[static_cast<std::size_t>(column - 1)] == 32) --column;
    return column;
  }

  // The first column from `column` on where the terminal differs from what is wanted
  // (next_change), and the first where it agrees again (run_end); 81 when there is none.
  // Both look at eight cells a step.
  int next_change(int row, int column) const { return find_column(row, column, false); }
  int run_end(int row, int column) const { return find_column(row, column, true); }

  int find_column(int row, int column, bool agreeing) const {
    static_assert(std::endian::native == std::endian::little, "cells are read as words");
    const auto& shown = state_.codes[static_cast<std::size_t>(row - 1)];
    const auto& wanted = wanted_.codes[static_cast<std::size_t>(row - 1)];
    auto c = static_cast<std::size_t>(column - 1);
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    for (; c + 8 <= screen_columns; c += 8) {
      std::uint64_t a = 0, b = 0;
      std::memcpy(&a, shown.data() + c, 8);
      std::memcpy(&b, wanted.data() + c, 8);
      std::uint64_t differ = a ^ b;
      // A byte of `differ` is 0 where the cells agree; the lowest such byte is found exactly.
      std::uint64_t hits = agreeing ? (differ - ones) & ~differ & highs : differ;
      if (hits != 0) return static_cast<int>(c + std::countr_zero(hits) / 8) + 1;
    }
    while (c < screen_columns && (shown[c] == wanted[c]) != agreeing) ++c;
    return static_cast<int>(c) + 1;
  }

  // Compares erasing from `column` with writing the blanks one by one; both start
  // with the same move, so only the rest counts.
  bool erasing_is_shorter(int row, int column) const {
    TerminalState trial = state_;
    trial.row = row;
    trial.column = column;
    Painter writer(trial, wanted_);
    for (int c = column; c <= screen_columns; ++c) {
      if (code_at(trial, row, c) == code_at(wanted_, row, c)) continue;
      writer.move_to(row, c);
      writer.put(row, c);
      if (writer.out_.size() > erase_to_row_end.size()) return true;
    }
    return false;
  }

  TerminalState& state_;
  const TerminalState& wanted_;
  Output out_;
};

// Everything but the clearing: cells, then the cursor's place, style and visibility. The
// state is painted where it is, so that no copy of it is made.
std::string paint(TerminalState& state, const TerminalState& wanted, std::string_view prefix,
                  bool over_blanks = false) {
  state.rows = wanted.rows;
  Painter painter(state, wanted);
  Output& out = painter.out();
  out.room(2560);  // room for a whole menu's bytes at once
  out += prefix;
  bool show = wanted.visible.value_or(false);
  // Hiding first keeps the cursor from flickering over the cells being written.
  if (!show && state.visible != false) {
    out += hide_cursor;
    state.visible = false;
  }
  if (over_blanks) {
    painter.paint_cells_over_blanks();
  } else {
    painter.paint_cells();
  }
  painter.move_to(std::clamp(wanted.row, 1, wanted.rows), wanted.column);
  // A hidden cursor's style is left as it is until the cursor shows again.
  if (show && wanted.style && state.style != wanted.style) {
    out += style_sequence(*wanted.style);
    state.style = wanted.style;
  }
  if (show && state.visible != true) {
    out += show_cursor;
    state.visible = true;
  }
  return out.take();
}

// The changes from `shown` to `wanted`.
Rendering render_from(const TerminalState& shown, const TerminalState& wanted) {
  Rendering rendering{{}, shown};
  rendering.bytes = paint(rendering.shown, wanted, {});
  return rendering;
}

// All of `wanted` after clearing the whole terminal, painted over `state`.
std::string paint_cleared(TerminalState& state, const TerminalState& wanted) {
  for (auto& row : state.codes) row.fill(32);
  state.cells_known = true;
  state.row = 1;
  state.column = 1;
  return paint(state, wanted, clear_all, true);
}

Rendering render_cleared(const TerminalState& shown, const TerminalState& wanted) {
  Rendering rendering{{}, shown};
  rendering.bytes = paint_cleared(rendering.shown, wanted);
  return rendering;
}

// The changes from a known terminal, or all of it again after a clear when that is shorter.
// Apart from `render`, so that a first render's stack holds one state only.
[[gnu::noinline]] Rendering render_known(const TerminalState& shown, const TerminalState& wanted) {
  Rendering changes = render_from(shown, wanted);
  // Clearing everything and writing what is left can be shorter, as when the screen was
  // cleared. It takes the clearing and at least a byte for each cell that is not blank:
  // when that alone is no shorter, the changes are kept without trying.
  if (changes.bytes.size() <= clear_all.size()) return changes;
  std::size_t fresh_at_least = clear_all.size();
  for (int row = 1; row <= wanted.rows; ++row) {
    for (std::uint8_t code : wanted.codes[static_cast<std::size_t>(row - 1)]) {
      fresh_at_least += code != 32;
    }
  }
  if (changes.bytes.size() <= fresh_at_least) return changes;
  Rendering fresh = render_cleared(shown, wanted);
  return fresh.bytes.size() < changes.bytes.size() ? fresh : changes;
}

}  // namespace

CursorStyle style_for(CursorShape shape, CursorShape shape_at_start) {
  if (shape == shape_at_start) return CursorStyle::terminal_own;
  // The colour text modes draw the cursor in an 8-line cell: lines 4 to 7 are its lower half.
  if (shape.start >= 4 && shape.start <= shape.stop) return CursorStyle::underline;
  return CursorStyle::block;
}

std::string_view style_sequence(CursorStyle style) {
  switch (style) {
    case CursorStyle::block:
      return "\x1b[1 q";
    case CursorStyle::underline:
      return "\x1b[3 q";
    case CursorStyle::terminal_own:
      break;
  }
  return "\x1b[0 q";
}

// The codes of a row of cells as the terminal shows them: every blank as 32.
void shown_codes(const std::array<Cell, screen_columns>& cells,
                 std::array<std::uint8_t, screen_columns>& codes) {
  std::size_t c = 0;
#if defined(__SSE2__)
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, code) == 0, "cells are read as words");
  static_assert(screen_columns % 16 == 0);
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi8(-1), space = _mm_set1_epi8(32);
  for (; c < screen_columns; c += 16) {
    const auto* from = reinterpret_cast<const __m128i*>(cells.data() + c);
    // The code of each of sixteen cells, without its attribute.
    __m128i sixteen = _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(from), low_bytes),
                                       _mm_and_si128(_mm_loadu_si128(from + 1), low_bytes));
    __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(sixteen, zero), _mm_cmpeq_epi8(sixteen, all));
    sixteen = _mm_or_si128(_mm_andnot_si128(blank, sixteen), _mm_and_si128(blank, space));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes.data() + c), sixteen);
  }
#endif
  for (; c < screen_columns; ++c) codes[c] = shown_code(cells[c].code);
}

TerminalState wanted_state(const Screen& screen) {
  TerminalState state;
  for (std::size_t r = 0; r < screen.cells.size(); ++r)
    shown_codes(screen.cells[r], state.codes[r]);
  state.cells_known = true;
  state.row = screen.row;
  state.column = std::min(screen.column, screen_columns);
  state.visible = screen.visible;
  state.style = style_for(screen.shape, screen.shape_at_start);
  return state;
}

namespace {

// A known terminal's rendering taken over: apart, so that a first flush's stack holds no
// rendering's state.
[[gnu::noinline]] std::string render_known_over(TerminalState& shown, const TerminalState& wanted) {
  Rendering rendering = render_known(shown, wanted);
  shown = rendering.shown;
  return std::move(rendering.bytes);
}

}  // namespace

std::string render_over(TerminalState& shown, const TerminalState& wanted) {
  // Unknown cells are painted over in place: a first flush holds no other state.
  if (!shown.cells_known) return paint_cleared(shown, wanted);
  return render_known_over(shown, wanted);
}

}  // namespace keldra
