// The terminal session: the controlling terminal in raw mode, the modes switched
// on it, and the one guard that gives all of it back.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace keldra {

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

class Terminal {
 public:
  // Opens the controlling terminal (/dev/tty); "Device unavailable" when there is none.
  static Terminal open_controlling();

  // Takes a terminal already open on `fd` (a pseudo-terminal in tests); `owns` closes it at the end.
  Terminal(int fd, bool owns);
  Terminal(Terminal&& other) noexcept;
  Terminal& operator=(Terminal&&) = delete;
  Terminal(const Terminal&) = delete;
  ~Terminal();

  int fd() const { return fd_; }

  // No echo, no canonical input, no signals from keys (the break keys are plain
  // bytes then), no flow control, CR kept as CR, output not post-processed.
  void enter_raw_mode();

  // Sends `set_up` now and keeps `undo`; restore() sends the undo texts newest first.
  void switch_mode(std::string_view set_up, std::string_view undo);

  // Writes all of `bytes`, in one system call whenever the terminal takes it whole.
  void write(std::string_view bytes);

  // Rows and columns as the terminal reports them; 0 by 0 when it does not know.
  TerminalSize size() const;

  // True once after each change of the terminal's size (SIGWINCH).
  static bool take_resize();

  // Sends the undo texts, newest first, then puts back the modes found at the
  // start. Safe to call twice and when the terminal has gone away.
  void restore();

 private:
  void publish_for_fatal_signals();

  int fd_ = -1;
  bool owns_ = false;
  bool raw_ = false;
  termios saved_{};
  std::vector<std::string> undo_;
};

}  // namespace keldra
