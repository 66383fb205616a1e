// What the POSIX host's console, terminal and key input share: writing a descriptor, raw modes.
#pragma once

#include <termios.h>

#include <string_view>

namespace keldra::host::posix {

// What stops a write that a signal interrupted: a break or request to end that came (the
// writes of a program's output), or nothing (the terminal's, which never stop halfway: a
// cut escape sequence would swallow what comes next, and the last write gives the
// terminal its modes back).
enum class Interruptible : bool { by_break, never };

// Writes all of `bytes` to `fd`, retrying interrupted writes unless `when` stops them.
// False when the descriptor took nothing more.
bool write_all_fd(int fd, std::string_view bytes, Interruptible when = Interruptible::by_break);
// The same for `first` and then `second`, in one request while both fit.
bool write_all_fd(int fd, std::string_view first, std::string_view second,
                  Interruptible when = Interruptible::by_break);

// The raw modes made from `saved`: no echo, no canonical input, no signals from keys, no
// flow control, CR kept as CR, output not post-processed, 8-bit bytes, one byte a read.
termios raw_modes(const termios& saved);

// Sets the terminal's modes (`when`: TCSANOW, TCSADRAIN or TCSAFLUSH) in one request,
// where tcsetattr makes three (it asks for the modes before and after), again when a
// signal interrupted it; false if refused.
bool set_modes(int fd, const termios& modes, int when);

}  // namespace keldra::host::posix
