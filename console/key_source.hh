// Where the key watcher's keys come from: the terminal, or a script in tests.
#pragma once

#include <functional>

#include "console/key_code.hh"
#include "console/key_traps.hh"

namespace keldra {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Starts feeding the key watcher of `traps`; called by start_key_traps.
  virtual void install(KeyTraps& traps) = 0;
  // The first trap is being armed: keys that came before belong to no trap.
  virtual void arming(KeyTraps& traps) { (void)traps; }
  // Blocks until a key, a resize or a signal may have arrived; `before_blocking` runs first.
  virtual void wait(KeyTraps& traps, const std::function<void()>& before_blocking) = 0;
  // Removes the key watcher: no key is read any more. Safe to call twice.
  virtual void remove() = 0;
};

}  // namespace keldra
