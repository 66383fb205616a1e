#include "console/display.hh"

#include <string>

namespace keldra {
namespace {

TerminalState at_program_start() {
  TerminalState state;
  // Nothing has changed the cursor's style yet, so the terminal shows its own.
  state.style = CursorStyle::terminal_own;
  return state;
}

bool too_small(TerminalSize size) {
  bool known = size.rows > 0 && size.columns > 0;
  return known && (size.rows < screen_rows || size.columns < screen_columns);
}

}  // namespace

std::string small_terminal_notice(TerminalSize size) {
  std::string text = "This menu needs a terminal of 80 columns by 25 rows; this one is " +
                     std::to_string(size.columns) + " by " + std::to_string(size.rows) + ".";
  if (size.columns > 0 && text.size() > static_cast<std::size_t>(size.columns)) {
    text.resize(static_cast<std::size_t>(size.columns));
  }
  return text;
}

Display::Display(DisplayPort& port) : port_(&port), shown_(at_program_start()) {}

void Display::flush(const Screen& screen) {
  std::string bytes;
  bool lost = port_->take_lost();
  bool resized = port_->take_resize() || lost;
  TerminalSize size = port_->size();
  // After a resize terminals reflow or crop what they show: paint it all again; after a
  // loss the cursor's style and visibility too.
  if (resized) shown_.cells_known = false;
  if (lost) shown_ = TerminalState{};
  if (too_small(size)) {
    if (!notice_shown_ || resized || size.rows != notice_size_.rows ||
        size.columns != notice_size_.columns) {
      bytes = "\x1b[0m\x1b[H\x1b[2J";
      bytes += small_terminal_notice(size);
      if (shown_.visible != false) bytes += "\x1b[?25l";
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
    Rendering rendering = render(shown_, wanted_state(screen));
    bytes = std::move(rendering.bytes);
    shown_ = rendering.shown;
  }
  // BEL is the one control code sent on its own: for code 7, never for a cell.
  if (screen.bells != bells_heard_) {
    bytes += '\a';
    bells_heard_ = screen.bells;
  }
  if (!bytes.empty()) port_->write(bytes);
}

}  // namespace keldra
