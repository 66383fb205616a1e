// A key source for tests: given key codes delivered at given statement boundaries.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "console/key_code.hh"
#include "console/key_source.hh"
#include "console/key_traps.hh"

namespace keldra {

// A key that the script delivers just before the poll of statement boundary
// `boundary` (the first poll after start_key_traps is boundary 1) collects.
struct ScriptedKey {
  std::uint64_t boundary = 0;
  KeyCode key;
};

// Delivers given key codes at given statement boundaries, so tests can pin every
// ordering rule; keys that no trap takes are kept in passed_on().
class ScriptedKeySource final : public KeySource, public BoundaryHook {
 public:
  explicit ScriptedKeySource(std::vector<ScriptedKey> script = {});

  void install(KeyTraps& traps) override;
  // Never blocks; when the script is spent and no handler waits, nothing can ever
  // happen again, so it ends the run as a request to end would (Interrupted).
  void wait(KeyTraps& traps, const std::function<void()>& before_blocking) override;
  void remove() override;
  void at_boundary(KeyTraps& traps) override;

  // Adds a key to the script.
  void press(std::uint64_t boundary, KeyCode key);
  // The number of statement boundaries seen so far.
  std::uint64_t boundaries() const { return boundaries_; }
  const std::vector<KeyCode>& passed_on() const { return passed_on_; }
  bool removed() const { return removed_; }

 private:
  std::vector<ScriptedKey> script_;
  std::vector<KeyCode> passed_on_;
  std::uint64_t boundaries_ = 0;
  bool removed_ = false;
};

}  // namespace keldra
