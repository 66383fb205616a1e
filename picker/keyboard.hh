// The terminal's keyboard: detection of the kitty keyboard protocol, bracketed
// paste, and the reader thread that decodes keys for the key watcher.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "picker/key_decoder.hh"
#include "picker/key_source.hh"
#include "picker/terminal.hh"

namespace keldra {

struct KeyboardTimes {
  // How long held bytes wait for the rest of a sequence before a lone ESC is the Esc key.
  int escape_ms = 25;
  // How long the detection waits for the device-attributes reply.
  int detect_ms = 500;
};

// Asks the terminal which keyboard protocol it speaks: sends CSI ? u, CSI c and
// waits up to `wait_ms` for the CSI c reply; a CSI ? <n> u reply before it means
// kitty. Bytes typed meanwhile are dropped (no trap is armed yet).
KeyboardMode detect_keyboard_mode(Terminal& terminal, int wait_ms);

// The key source of a real terminal. install() puts the terminal in raw mode (the
// break keys become plain keys), switches bracketed paste on, detects the protocol,
// pushes kitty flags 9 only when detected, and starts the reader thread, which
// feeds every decoded key to the key watcher and drops what no armed trap takes.
// The terminal's restore() gives all of it back (pop, paste off, modes).
class TerminalKeySource final : public KeySource {
 public:
  explicit TerminalKeySource(Terminal& terminal, KeyboardTimes times = {});
  ~TerminalKeySource() override;
  TerminalKeySource(const TerminalKeySource&) = delete;
  TerminalKeySource& operator=(const TerminalKeySource&) = delete;

  void install(KeyTraps& traps) override;
  // Blocks until a trap key was taken, the size changed (SIGWINCH), a signal came
  // or the terminal went away; then throws at a break or request to end (check_break),
  // and ends the run as a request to end when the terminal has gone.
  void wait(KeyTraps& traps, const std::function<void()>& before_blocking) override;
  void remove() override;

  KeyboardMode mode() const { return mode_; }

 private:
  void read_loop();

  Terminal& terminal_;
  KeyboardTimes times_;
  KeyboardMode mode_ = KeyboardMode::legacy;
  KeyTraps* traps_ = nullptr;
  std::thread reader_;
  int wake_[2] = {-1, -1};  // reader to picker: a trap key was taken, or the terminal went away
  int stop_[2] = {-1, -1};  // picker to reader: stop reading
  std::atomic<bool> gone_{false};

  // Keys are handed to the watcher at the pace the picker takes them: after a key that a
  // trap took, the next one waits until the picker is idle again, as if typed after it.
  std::mutex pace_mutex_;
  std::condition_variable pace_changed_;
  std::uint64_t idle_turns_ = 0;  // times the picker's wait found nothing to do
  bool stopping_ = false;
};

}  // namespace keldra
