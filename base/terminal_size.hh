// A terminal's size, as the host reports it and the display lays the screen out for it.
#pragma once

namespace keldra {

// A terminal's size in character cells.
struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

}  // namespace keldra
