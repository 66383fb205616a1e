// The Windows console's key events as the PC keyboard's key codes, and the key source that
// reads them for the key watcher.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <vector>

#include "console/key_code.hh"
#include "console/key_source.hh"
#include "host/terminal.hh"

namespace keldra {

// The key code of a key event: the scan code as the keyboard sent it, ENHANCED_KEY as the
// extended prefix, Shift, Ctrl, Alt, NUMLOCK_ON and CAPSLOCK_ON as the shift-state bits.
KeyCode key_code_of(const KEY_EVENT_RECORD& key);

// How many keys the PC's type-ahead buffer held; the BIOS dropped the ones after them.
inline constexpr int type_ahead_keys = 15;

// What of `kept` (key records in typing order) the next reader gets, as the PC's type-ahead
// buffer kept it: the first 15 key presses that put a key into the buffer (a held key's
// repeats count one each), with the releases that go with them and the records of the shift
// and lock keys alone, which put nothing there; every other press after the 15th is dropped,
// and its release with it.
std::vector<INPUT_RECORD> type_ahead(const std::vector<INPUT_RECORD>& kept);

// Reads the console's input records only inside the picker's key wait, blocking on the
// console and on the break event. One key that an armed trap takes is handed over a wait;
// keys read while a notice hides the screen are dropped; keys that no trap takes, and those
// typed before the first trap was armed, are kept and written back to the console's input
// buffer when the key watcher is removed, so that the next reader (the command interpreter)
// gets them, in the order they were typed, at most as many as the PC's type-ahead buffer
// held (type_ahead). The console tells every key apart: the watcher
// sees each press as `options` have it (key_as_watched), and a press taken so is not written
// back, nor its release.
class ConsoleKeySource final : public KeySource {
 public:
  explicit ConsoleKeySource(Terminal& terminal, KeyOptions options = {})
      : terminal_(terminal), options_(options) {}
  ~ConsoleKeySource() override { remove(); }

  void install(KeyTraps& traps) override;
  void arming(KeyTraps& traps) override;
  void wait(KeyTraps& traps, const std::function<void()>& before_blocking) override;
  void remove() override;

 private:
  // Moves what the console holds now into `pending_`; false when it could not be read.
  bool read_console();
  // Hands pending key presses to the watcher until one is taken; true when one was.
  bool hand_over(KeyTraps& traps);
  // Keeps `record` for the next reader, unless it is the release of a key a trap took.
  void pass_on(const INPUT_RECORD& record);
  // True when `record` is a key press read while the screen cannot be seen (a notice shows
  // instead): it goes to no one, and neither does its release.
  bool drop_unseen(const INPUT_RECORD& record);

  Terminal& terminal_;
  KeyOptions options_;
  std::deque<INPUT_RECORD> pending_;  // read, not yet seen by the watcher
  std::vector<INPUT_RECORD> kept_;    // passed on: written back at the end
  std::vector<KeyCode> taken_down_;   // keys taken whose release is still to come
  const bool* unseen_ = nullptr;      // the key traps' keys_unseen
  bool installed_ = false;
};

}  // namespace keldra
