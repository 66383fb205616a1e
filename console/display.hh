// The display: shows a Screen on a terminal, sending only what changed since the
// last flush.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/renderer.hh"
#include "console/screen.hh"

namespace keldra {

// A terminal's size in character cells.
struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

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
};

class Display {
 public:
  // Shows screens through `port`, which must outlive the display.
  explicit Display(DisplayPort& port);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Brings the terminal to show `screen` in one write: the changed cells, the
  // cursor, a bell for bells rung since the last flush. Writes nothing when
  // nothing changed. The first flush and the first after a resize or a loss clear the whole
  // terminal and paint every cell; a terminal under 80 by 25 gets a notice instead.
  void flush(const Screen& screen);

  // What the terminal shows now, as far as this display knows.
  const TerminalState& shown() const { return shown_; }

 private:
  DisplayPort* port_;
  TerminalState shown_;
  bool notice_shown_ = false;
  TerminalSize notice_size_{};
  std::uint32_t bells_heard_ = 0;
};

// The one-line notice shown on a terminal of `size`, cut to its width.
std::string small_terminal_notice(TerminalSize size);

}  // namespace keldra
