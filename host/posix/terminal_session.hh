// The POSIX host's terminal session: the descriptor, the modes found and set, the texts
// that set modes up and undo them.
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
  termios raw_modes{};
  std::vector<std::string> set_up;  // as sent, oldest first
  std::vector<std::string> undo;    // one for each set-up text
  std::string on_stop;
  // Set-up texts that go out at the head of the next write, and writes held for restore().
  std::string unsent;
  bool holding = false;
  // A question went out since the display last placed the cursor.
  bool cursor_unknown = false;
  // The size as last asked; asked again only after a resize notice or a stop and go on.
  mutable bool size_known = false;
  mutable TerminalSize size;
};

// A terminal already open on `fd` (a pseudo-terminal in tests); `owns` closes it at the end.
Terminal terminal_on(int fd, bool owns);

namespace host::posix {

// What ended a wait for the terminal's bytes.
enum class TerminalWait { bytes, signal, timeout, gone };

// Waits up to `timeout_ms` (-1: without end) for bytes from the terminal on `fd`, or, when
// `wake_fd` is not -1, for a caught signal; the bytes read are appended to `bytes`. `gone`:
// the terminal went away (end of file, an error, a hang-up).
TerminalWait read_terminal_bytes(int fd, int wake_fd, int timeout_ms, std::string& bytes);

}  // namespace host::posix

}  // namespace keldra
