// Signals: the break, the request to end, and the console given back on a fatal signal.
#pragma once

#include <cstdint>

namespace keldra::host {

enum class Interruption : std::uint8_t {
  none,
  break_key,  // the break (SIGINT, Ctrl+C, Ctrl+Break)
  terminate,  // a request to end (SIGTERM, SIGHUP, the console closing)
};

// Catches the break and the requests to end, which then wait as pending for the program's
// next safe point. None restarts an interrupted call, so a blocked read comes back. Also
// gives the console back on a fatal signal and around a stop of the job, ignores SIGPIPE
// and SIGXFSZ, and keeps a signal ignored that the program was started with ignored.
// Meant to be the first thing a program does: it catches the signals before it opens
// anything, and then /dev/null takes the place of closed standard streams.
void install_break_handlers();

// The interruption that arrived and was not yet taken, without taking it.
Interruption pending_interruption();

// Takes the pending interruption: it is then no longer pending.
Interruption take_interruption();

}  // namespace keldra::host
