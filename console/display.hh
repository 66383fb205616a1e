// The display: shows a Screen on a terminal, sending only what changed since the
// last flush.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/terminal_size.hh"
#include "console/renderer.hh"
#include "console/screen.hh"

namespace keldra {

// What a display writes to and asks about: the terminal in the program, a recorder in tests.
class DisplayPort {
 public:
  virtual ~DisplayPort() = default;
  virtual void write(std::string_view bytes) = 0;
  // Rows and columns; 0 by 0 when not known (the display then assumes the model fits).
  virtual TerminalSize size() = 0;
  // True once after each change of size.
  virtual bool take_resize() = 0;
  // True once after the terminal served another program meanwhile (the job was stopped and
  // went on): what it shows, the cursor's style and visibility included, is not known.
  virtual bool take_lost() { return false; }
  // True once after something else may have moved the terminal's cursor (a question that
  // the terminal took for a cursor move): the next flush places it absolutely.
  virtual bool take_cursor_unknown() { return false; }
};

// The smallest terminal that shows the menu: 80 columns by 24 rows, one row short of
// the model, so that a terminal's default window is enough.
inline constexpr int least_rows = screen_rows - 1;

// Which of the model's rows a terminal shows, from its first row down.
struct ScreenView {
  int first_row = 1;
  int rows = screen_rows;
  friend constexpr bool operator==(ScreenView, ScreenView) = default;
};

// The rows a terminal of `size` shows of `screen`: all 25 when it has them; on a terminal of
// 24 rows, rows 1 to 24 while row 25 is blank and the cursor is above it, else rows 2 to 25.
ScreenView view_of(const Screen& screen, TerminalSize size);

// `state`, in the model's rows, turned into what the terminal showing `view` holds of it.
void move_into_view(TerminalState& state, ScreenView view);

class Display {
 public:
  // Shows screens through `port`, which must outlive the display.
  explicit Display(DisplayPort& port);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Brings the terminal to show `screen` in one write: the changed cells, the
  // cursor, a bell for bells rung since the last flush. Writes nothing when
  // nothing changed. The first flush and the first after a resize or a loss clear the whole
  // terminal and paint every cell; a terminal under 80 by 24 gets a notice instead.
  void flush(const Screen& screen);

  // The last flush, as the program ends: the terminal shows `screen` as the program
  // leaves it. A notice is no part of it: it is cleared away and the cursor shown at the
  // top left in the terminal's own style; nothing is drawn after that while the terminal
  // stays too small.
  void finish(const Screen& screen);

  // True while the terminal shows the size notice instead of the screen.
  bool showing_notice() const { return notice_shown_; }

  // What the terminal shows now, as far as this display knows.
  const TerminalState& shown() const { return shown_; }
  ScreenView view() const { return view_; }

 private:
  // Scrolls the terminal by the difference of the views, keeping `shown_` true.
  std::string scroll_to(ScreenView view);

  DisplayPort* port_;
  TerminalState shown_;
  ScreenView view_{};
  bool notice_shown_ = false;
  bool finished_ = false;
  TerminalSize notice_size_{};
  std::uint32_t bells_heard_ = 0;
};

// The notice shown on a terminal of `size`: its lines, each at most as wide as the
// terminal, as many as it has rows (a shorter wording when the long one does not fit). From
// 20 by 3 up it ends by saying to make the window larger. `window` names what the user has:
// a terminal, or on Windows a console window.
std::vector<std::string> small_terminal_notice(TerminalSize size,
                                               std::string_view window = "terminal");

}  // namespace keldra
