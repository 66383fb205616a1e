// The terminal key source of the POSIX host: protocol detection, bracketed paste, and the
// reads that decode keys for the key watcher, all on the program's one thread.
#pragma once

#include <deque>
#include <functional>

#include "console/key_decoder.hh"
#include "host/key_input.hh"

namespace keldra {

// Asks the terminal which keyboard protocol it speaks: sends CSI ? u, CSI c and
// waits up to `wait_ms` for the CSI c reply; a CSI ? <n> u reply before it means
// kitty. Bytes typed meanwhile are dropped (no trap is armed yet).
KeyboardMode detect_keyboard_mode(Terminal& terminal, int wait_ms);

// install() puts the terminal in raw mode (the break keys become plain keys), switches
// bracketed paste on, detects the protocol and pushes kitty flags 9 only when detected;
// the terminal's restore() gives all of it back (pop, paste off, modes). The terminal is
// read only while the picker waits for keys: one key that an armed trap takes is handed
// over a wait, so a key typed ahead acts after the one before it has been handled, and
// keys that no armed trap takes are read and dropped.
class TerminalKeySource final : public KeySource {
 public:
  explicit TerminalKeySource(Terminal& terminal, KeyboardTimes times = {});

  void install(KeyTraps& traps) override;
  void arming(KeyTraps& traps) override;
  // Blocks until a trap key was taken, the size changed, a signal came or the terminal
  // went away; then throws at a break or request to end (check_break), and ends the run
  // as a request to end when the terminal has gone.
  void wait(KeyTraps& traps, const std::function<void()>& before_blocking) override;
  void remove() override;

  KeyboardMode mode() const { return mode_; }

 private:
  // Hands decoded keys to the watcher until one is taken; true when one was.
  bool hand_over(KeyTraps& traps);
  // Reads what the terminal has (waiting up to `timeout_ms`, -1 for ever, for it or for a
  // signal); false when a signal woke the wait.
  bool read_terminal(int timeout_ms);

  Terminal& terminal_;
  KeyboardTimes times_;
  KeyboardMode mode_ = KeyboardMode::legacy;
  KeyStream stream_;
  std::deque<KeyCode> keys_;  // decoded, not yet seen by the watcher
  bool installed_ = false;
  bool gone_ = false;
};

}  // namespace keldra
