// Signals: the break, the request to end, and the console given back on a fatal signal.
#pragma once

#include <cstdint>

namespace keldra::host {

enum class Interruption : std::uint8_t {
  none,
  break_key,  // the break (SIGINT, Ctrl+C, Ctrl+Break)
  terminate,  // a request to end (SIGTERM, SIGHUP, the console closing)
};

// How a program uses the console, which decides what else its signals must do.
enum class ConsoleUse : std::uint8_t {
  lines,        // writes lines to it and nothing else (the runner)
  full_screen,  // holds it in raw mode (the picker): resizes, stops and faults concern it
};

// Catches the break and the requests to end, which then wait as pending for the program's
// next safe point. None restarts an interrupted call, so a blocked read comes back. A
// closed reader (SIGPIPE) and a file-size limit (SIGXFSZ) make a write fail instead of
// ending the program: blocked until catch_late_signals, ignored from then on. Keeps a
// signal ignored that the program was started with ignored. For a full screen also notes
// resizes and gives the console back on a fatal signal and around a stop of the job; with
// lines these keep their usual actions. With lines, the break, SIGTERM and SIGHUP are
// caught at once; a full screen catches only its own faults at once, and the rest waits,
// blocked, for catch_late_signals.
// Meant to be the first thing a program does: it catches the signals before it opens
// anything, and then /dev/null takes the place of closed standard streams.
void install_break_handlers(ConsoleUse use);

// Called before a step that may wait on someone else (a key, a FIFO, a device, a lock):
// from then on every signal above is caught as it comes. Before it, the rarer requests to
// end (SIGUSR1, the real-time signals, ...), and for a full screen every one but its faults
// until catch_before_opening, wait, blocked, and are taken here by their handlers; a run
// that never waits finishes. Safe to call again.
void catch_late_signals();

// Called before a file is opened: a look-up or an opening may wait on a slow file system (a
// network, FUSE, an automount) as long as a read. For a full screen the break, the usual
// requests to end, job control and resizes are caught from then on, so that they are heard
// while it waits; the rarer requests to end still wait for catch_late_signals. Lines catch
// them from the start.
void catch_before_opening();

// The interruption that arrived and was not yet taken, without taking it.
Interruption pending_interruption();

// Takes the pending interruption: it is then no longer pending.
Interruption take_interruption();

}  // namespace keldra::host
