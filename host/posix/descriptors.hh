// What the POSIX host's console, terminal and key input share: writing a descriptor, raw modes.
#pragma once

#include <termios.h>

#include <string_view>

namespace keldra::host::posix {

// Writes all of `bytes` to `fd`, retrying interrupted writes while no break is pending.
// False when the descriptor took nothing more.
bool write_all_fd(int fd, std::string_view bytes);
// The same for `first` and then `second`, in one request while both fit.
bool write_all_fd(int fd, std::string_view first, std::string_view second);

// The raw modes made from `saved`: no echo, no canonical input, no signals from keys, no
// flow control, CR kept as CR, output not post-processed, 8-bit bytes, one byte a read.
termios raw_modes(const termios& saved);

// Sets the terminal's modes (`when`: TCSANOW, TCSADRAIN or TCSAFLUSH) in one request,
// where tcsetattr makes three (it asks for the modes before and after); false if refused.
bool set_modes(int fd, const termios& modes, int when);

}  // namespace keldra::host::posix
