// What the POSIX host's signal handlers share with its terminal, key input and file reads.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace keldra::host::posix {

// The read end of the pipe that every caught signal writes a byte to, so that a wait on
// the terminal wakes up; made at the first call, -1 when it cannot be made. Read it empty
// after a wake. Asked for by a wait only: from the first call on, the rarer requests to
// end are caught too (catch_late_signals).
int signal_wake_fd();

// A named temporary file that a fatal signal (a fault, SIGQUIT, abort) removes before the
// program ends as the signal would: its path is kept in fixed storage, which the handler
// reads. The first call also catches those signals where the program did not yet.
void remove_on_fatal_signal(std::string_view path);

// No file is removed on a fatal signal any more.
void keep_on_fatal_signal();

// Asked before each block read of a file: true when the read is to be made with every
// signal caught (catch_late_signals), while a full screen still holds its rarer requests
// to end: the first read when `may_wait` says that the file system may keep it waiting,
// and the read after the first few blocks, so that they act between any two blocks of a
// long library. Only the library is read while they are held.
bool held_read_needs_catching(const std::function<bool()>& may_wait);

// Reads the wake pipe empty.
void drain_signal_wake();

// True once after each change of the terminal's size (SIGWINCH).
bool take_resize_signal();

// True once after the job went on from a stop and took the terminal again (SIGCONT).
bool take_continue_signal();

// The console a program holds, for the signal handlers: a fatal signal and a stop give
// the terminal back (`on_stop` first for a stop, then `undo`, then the modes `found`); when
// the job goes on, the modes `raw` and the texts `set_up` take it again.
struct ConsoleTexts {
  int fd = -1;
  termios found{};
  termios raw{};
  std::string_view undo;     // the undo texts, newest first
  std::string_view set_up;   // the set-up texts, oldest first
  std::string_view on_stop;  // sent before giving the terminal back for a stop
};

// Replaces what was published before.
void publish_console_hold(const ConsoleTexts& console);

// No signal gives anything back or takes anything any more.
void withdraw_console_hold();

// True while the job, stopped and continued in the background, has the terminal given
// back: it is the shell's until the job comes to the front again.
bool console_given_back();

}  // namespace keldra::host::posix
