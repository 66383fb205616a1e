// The host's way to show a Screen: the terminal's display on POSIX, the console's cells on
// Windows.
#pragma once

#include <memory>

#include "console/screen.hh"
#include "host/terminal.hh"

namespace keldra {

class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  // Brings the console to show `screen`: the changed cells, the cursor, a bell for bells
  // rung since the last flush; nothing when nothing changed. The first flush, and the first
  // after a resize, paint it whole; a console under 80 by 25 gets a one-line notice instead.
  virtual void flush(const Screen& screen) = 0;
  // The last flush, at the end or before the error stop's report: the screen as the
  // program leaves it; a size notice is cleared away instead.
  virtual void finish(const Screen& screen) = 0;
  // True while the console shows the size notice instead of the screen (keys are then
  // dropped unseen).
  virtual bool showing_notice() const = 0;
};

// Shows screens on `terminal`, which must outlive it. The cursor the console had is given
// back by the terminal's restore(), on every way out.
std::unique_ptr<ScreenOutput> screen_output(Terminal& terminal);

}  // namespace keldra
