#include "console/display.hh"

#include <algorithm>

namespace keldra {
namespace {

constexpr std::string_view clear_all = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";

TerminalState at_program_start() {
  TerminalState state;
  // Nothing has changed the cursor's style yet, so the terminal shows its own.
  state.style = CursorStyle::terminal_own;
  return state;
}

bool too_small(TerminalSize size) {
  bool known = size.rows > 0 && size.columns > 0;
  return known && (size.rows < least_rows || size.columns < screen_columns);
}

bool row_is_blank(const Screen& screen, int row) {
  const auto& cells = screen.cells[static_cast<std::size_t>(row - 1)];
  return std::all_of(cells.begin(), cells.end(), [](Cell cell) {
    return cell.code == 0 || cell.code == 32 || cell.code == 255;
  });
}

// `text` broken into lines of at most `width` bytes at blanks; a word longer than a
// line is broken where the line ends.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    std::size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    while (!word.empty()) {
      std::size_t room = line.empty() ? width : width - std::min(width, line.size() + 1);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        lines.push_back(std::string(word.substr(0, width)));
        word.remove_prefix(width);
      } else {
        lines.push_back(std::move(line));
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

ScreenView view_of(const Screen& screen, TerminalSize size) {
  if (size.rows != least_rows || size.columns < screen_columns) return {};
  bool bottom_used = screen.row == screen_rows || !row_is_blank(screen, screen_rows);
  return {bottom_used ? 2 : 1, least_rows};
}

// Rows only move up, so each comes from one at or below it.
void move_into_view(TerminalState& state, ScreenView view) {
  int shift = view.first_row - 1;
  for (int row = 1; row <= screen_rows; ++row) {
    int from = row + shift;
    if (from <= screen_rows && row <= view.rows) {
      state.codes[static_cast<std::size_t>(row - 1)] =
          state.codes[static_cast<std::size_t>(from - 1)];
    } else {
      state.codes[static_cast<std::size_t>(row - 1)].fill(32);
    }
  }
  state.rows = view.rows;
  if (state.row > 0) state.row = std::clamp(state.row - shift, 1, view.rows);
}

std::vector<std::string> small_terminal_notice(TerminalSize size, std::string_view window) {
  const std::string columns = std::to_string(size.columns);
  const std::string rows = std::to_string(size.rows);
  // Every wording but the last, for terminals under 20 by 3, says the way on: keys are
  // dropped behind the notice, so only a larger window ends it.
  const std::string wordings[] = {
      "This menu needs a " + std::string(window) +
          " of at least 80 columns by 24 rows; this one is " + columns + " by " + rows +
          ". Make the window larger.",
      "The menu needs 80 by 24; this " + std::string(window) + " is " + columns + " by " + rows +
          ". Make the window larger.",
      "Needs 80x24; is " + columns + "x" + rows + ". Make the window larger.",
      "Needs 80x24; is " + columns + "x" + rows,
  };
  auto width = static_cast<std::size_t>(std::max(size.columns, 1));
  auto height = static_cast<std::size_t>(std::max(size.rows, 1));
  std::vector<std::string> lines;
  for (const std::string& wording : wordings) {
    lines = wrapped(wording, width);
    if (lines.size() <= height) return lines;
  }
  lines.resize(height);
  return lines;
}

Display::Display(DisplayPort& port) : port_(&port), shown_(at_program_start()) {}

std::string Display::scroll_to(ScreenView view) {
  std::string bytes;
  if (!shown_.cells_known || view.first_row == view_.first_row) return bytes;
  auto& codes = shown_.codes;
  auto last = codes.begin() + view.rows;
  if (view.first_row > view_.first_row) {
    // A line feed on the bottom row scrolls the whole terminal up by one.
    bytes = "\x1b[" + std::to_string(view.rows) + "H\n";
    std::rotate(codes.begin(), codes.begin() + 1, last);
    (last - 1)->fill(32);
    shown_.row = view.rows;
  } else {
    // A reverse index on the top row scrolls it down by one.
    bytes = "\x1b[H\x1bM";
    std::rotate(codes.begin(), last - 1, last);
    codes.front().fill(32);
    shown_.row = 1;
  }
  shown_.column = 1;
  return bytes;
}

void Display::flush(const Screen& screen) {
  std::string bytes;
  bool lost = port_->take_lost();
  bool resized = port_->take_resize() || lost;
  TerminalSize size = port_->size();
  // After a resize terminals reflow or crop what they show: paint it all again; after a
  // loss the cursor's style and visibility too.
  if (resized) shown_.cells_known = false;
  if (lost) shown_ = TerminalState{};
  if (port_->take_cursor_unknown()) {
    shown_.row = 0;
    shown_.column = 0;
  }
  if (too_small(size)) {
    bool changed =
        resized || size.rows != notice_size_.rows || size.columns != notice_size_.columns;
    if (!finished_ && (!notice_shown_ || changed)) {
      bytes = clear_all;
      std::vector<std::string> lines = small_terminal_notice(size);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) bytes += "\r\n";
        bytes += lines[i];
      }
      if (shown_.visible != false) bytes += hide_cursor;
      shown_.visible = false;
      shown_.cells_known = false;
      shown_.row = 0;
      shown_.column = 0;
      notice_shown_ = true;
      notice_size_ = size;
    }
  } else {
    if (notice_shown_) shown_.cells_known = false;
    notice_shown_ = false;
    ScreenView view = view_of(screen, size);
    if (view.rows != view_.rows) shown_.cells_known = false;
    bytes = scroll_to(view);
    view_ = view;
    TerminalState wanted = wanted_state(screen);
    // All 25 rows in view (the usual case): the model's rows are the terminal's.
    if (view != ScreenView{}) move_into_view(wanted, view);
    if (bytes.empty()) {
      bytes = render_over(shown_, wanted);
    } else {
      bytes += render_over(shown_, wanted);
    }
  }
  // BEL is the one control code sent on its own: for code 7, never for a cell.
  if (screen.bells != bells_heard_) {
    bytes += '\a';
    bells_heard_ = screen.bells;
  }
  if (!bytes.empty()) port_->write(bytes);
}

void Display::finish(const Screen& screen) {
  bool small = too_small(port_->size());
  if (!small) flush(screen);
  finished_ = true;
  if (!small || !notice_shown_) return;
  std::string bytes(clear_all);
  bytes += style_sequence(CursorStyle::terminal_own);
  bytes += show_cursor;
  port_->write(bytes);
  notice_shown_ = false;
  shown_ = at_program_start();
  shown_.visible = true;
}

}  // namespace keldra
