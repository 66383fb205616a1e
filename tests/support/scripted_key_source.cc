/*
 * Plays key codes to the traps from a list instead of a terminal: install hooks the object into
 * the traps, at_boundary counts its own calls and offers the entries due at that count to
 * watch_key, and wait ends the run when nothing more can come.
 */
#include "tests/support/scripted_key_source.hh"

#include <algorithm>

#include "base/failure.hh"

namespace keldra {

ScriptedKeySource::ScriptedKeySource(std::vector<ScriptedKey> script)
    : script_(std::move(script)) {}

void ScriptedKeySource::install(KeyTraps& traps) {
  removed_ = false;
  traps.boundary_hook = this;
  traps.activity = true;  // so that the first poll reaches the hook
}

void ScriptedKeySource::press(std::uint64_t boundary, KeyCode key) {
  script_.push_back({boundary, key});
}

void ScriptedKeySource::at_boundary(KeyTraps& traps) {
  ++boundaries_;
  // Every entry is looked at each time, so the script needs no sorting; keys of one boundary go in
  // script order.
  for (const ScriptedKey& entry : script_) {
    if (entry.boundary != boundaries_) continue;
    // Once the watcher is removed every key goes to the system unseen.
    if (removed_ || !watch_key(traps, entry.key)) passed_on_.push_back(entry.key);
  }
}

void ScriptedKeySource::wait(KeyTraps& traps, const std::function<void()>& before_blocking) {
  if (before_blocking) before_blocking();
  // Entries equal to the count were delivered already, so only greater ones are still to come.
  bool more = std::any_of(script_.begin(), script_.end(),
                          [&](const ScriptedKey& entry) { return entry.boundary > boundaries_; });
  if (!more && traps.queue.length == 0) throw Interrupted{Interrupted::Kind::terminate};
}

void ScriptedKeySource::remove() {
  removed_ = true;
}

}  // namespace keldra
