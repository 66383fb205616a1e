// The POSIX host's terminal session: the descriptor, the modes found, the undo texts.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "host/terminal.hh"

namespace keldra {

struct Terminal::Session {
  int fd = -1;
  bool owns = false;
  bool raw = false;
  termios saved{};
  std::vector<std::string> undo;
};

// A terminal already open on `fd` (a pseudo-terminal in tests); `owns` closes it at the end.
Terminal terminal_on(int fd, bool owns);

}  // namespace keldra
