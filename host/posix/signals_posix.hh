// What the POSIX host's signal handlers share with its terminal, key input and file reads.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace keldra::host::posix {

// The read end of the pipe that every caught signal writes a byte to, so that a wait on
// the terminal wakes up; made at the first call, -1 when it cannot be made. Read it empty
// after a wake. Asked for by a wait only: from the first call on, the rarer requests to
// end are caught too (catch_late_signals).
int signal_wake_fd();

// How a block read of a file goes while the break, the requests to end and job control
// may be held (a full screen before its first wait).
enum class HeldRead : std::uint8_t {
  caught,       // they are caught: a read as any
  at_hand,      // held, one of the first few blocks: made only if it needs no wait
  in_memory,    // the same, of a file system in memory, whose reads never wait
  catch_first,  // held, after the first few blocks: they are caught first (catch_late_signals)
};

// Asked before each block read of a file; counts the blocks read with the signals held, so
// that they act between any two blocks of a long file. Only the library is read while they
// are held.
HeldRead next_read();

// Says that the held reads are of a file system in memory: those that follow are in_memory.
void held_reads_in_memory();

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
