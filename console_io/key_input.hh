// Key input: the host's keyboard as the key source that feeds the key watcher.
#pragma once

#include <memory>

#include "console/key_source.hh"
#include "host/terminal.hh"

namespace keldra {

struct KeyboardTimes {
  // How long held bytes wait for the rest of a sequence before a lone ESC is the Esc key.
  int escape_ms = 25;
  // How long the detection waits for the device-attributes reply.
  int detect_ms = 500;
};

// The key source of the program's terminal, which must outlive it. `options` apply where the
// host tells every key apart; on a POSIX terminal Ctrl-Z stops the job as SIGTSTP does.
std::unique_ptr<KeySource> terminal_key_source(Terminal& terminal, KeyboardTimes times = {},
                                               KeyOptions options = {});

}  // namespace keldra
