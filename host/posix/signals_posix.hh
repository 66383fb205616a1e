// What the POSIX host's signal handlers share with its terminal and key input.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace keldra::host::posix {

// The read end of the pipe that every caught signal writes a byte to, so that a wait on
// the terminal wakes up; -1 before install_break_handlers. Read it empty after a wake.
int signal_wake_fd();

// Reads the wake pipe empty.
void drain_signal_wake();

// True once after each change of the terminal's size (SIGWINCH).
bool take_resize_signal();

// What a fatal signal gives back before the program dies: the bytes that undo the
// switched modes, then the terminal's modes as found. Replaces what was published before.
void publish_console_restore(int fd, const termios& modes, std::string_view undo);

// A fatal signal gives nothing back any more.
void withdraw_console_restore();

}  // namespace keldra::host::posix
