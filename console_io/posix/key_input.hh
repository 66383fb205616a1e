// The terminal key source of the POSIX host: protocol detection, bracketed paste, and the
// reads that decode keys for the key watcher, all on the program's one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "console/key_decoder.hh"
#include "console_io/key_input.hh"

namespace keldra {

// The answers to the keyboard query (CSI ? u, then CSI c): a CSI ? <n> u reply before
// the device attributes means kitty; the device attributes complete the answer.
class QueryAnswers {
 public:
  // Takes one decoded item; true when it completed the answer.
  bool take(const Decoded& item);
  bool complete() const { return complete_; }
  KeyboardMode mode() const { return flags_ ? KeyboardMode::kitty : KeyboardMode::legacy; }

 private:
  bool flags_ = false;
  bool complete_ = false;
};

// install() puts the terminal in raw mode (the break keys become plain keys) and switches
// bracketed paste on; the first wait, after its flush has drawn the menu, sends the
// keyboard query, so that the menu never waits for the answer and the answer never lands
// in a library read from the keyboard. Every query goes out through Terminal::ask, so the
// flush after it places the cursor absolutely (st takes CSI ? u for "restore the
// cursor"); the wait returns once the answer has decided the mode, so that flush comes
// at once. The waits read the answer among the keys: keys
// before it are decoded with the legacy tables. When it says kitty, flags 9 are pushed
// together with a second device-attributes query; keys before that one's answer were
// sent before the terminal took the push and are still legacy bytes, the keys after it
// are decoded as kitty sends them. Without an answer within `detect_ms` the terminal is
// legacy (and a kitty terminal whose second answer does not come is kitty after that
// time). The terminal's restore() gives all of it back (pop, paste off, modes). The
// terminal is read only while the picker waits for keys: one key that an armed trap
// takes is handed over a wait, so a key typed ahead acts after the one before it has
// been handled, and keys that no armed trap takes are read and dropped. Keys decoded as
// kitty sends them are seen by the watcher as `options` have them (key_as_watched). Ctrl-Z
// read in a wait stops the job, as the terminal's own Ctrl-Z does in cooked mode: the
// foreground process group gets SIGTSTP, whose handler gives the terminal back; when the
// job goes on the wait returns, so that the next flush repaints the whole screen.
class TerminalKeySource final : public KeySource {
 public:
  explicit TerminalKeySource(Terminal& terminal, KeyboardTimes times = {}, KeyOptions options = {});

  void install(KeyTraps& traps) override;
  void arming(KeyTraps& traps) override;
  // Blocks until a trap key was taken, the keyboard mode was decided, the size changed,
  // a signal came or the terminal went away; then throws at a break or request to end
  // (check_break), and ends the run as a request to end when the terminal has gone.
  void wait(KeyTraps& traps, const std::function<void()>& before_blocking) override;
  // Takes in an answer still on its way (within the answer's time), so that it never
  // reaches the next reader of the terminal.
  void remove() override;

  // The keyboard mode: legacy until the answer has said otherwise.
  KeyboardMode mode() const { return mode_; }
  // True once keys are decoded in the mode found: the answer came (for kitty also the
  // answer after the push) or its time ran out.
  bool decided() const { return decided_; }

 private:
  enum class Woken : std::uint8_t { bytes, timeout, signal };

  // Sends the query.
  void ask();
  // The answer is in: legacy settles; kitty pushes the flags and asks again, so that the
  // keys sent before the push are told from the ones after it.
  void answered();
  // Keys are decoded in the mode found from now on.
  void settle();
  // Hands decoded keys to the watcher until one is taken or Ctrl-Z stopped the job; true
  // when either happened.
  bool hand_over(KeyTraps& traps);
  // Reads what the terminal has, waiting up to `timeout_ms` (-1 for ever) for it or for a
  // signal; a look that does not wait (0) need not be woken by one.
  Woken read_terminal(int timeout_ms);
  void feed(std::string_view bytes);
  void take(const Decoded& item);
  void drain_answer();

  Terminal& terminal_;
  KeyOptions options_;
  KeyboardTimes times_;
  KeyboardMode mode_ = KeyboardMode::legacy;
  KeyStream stream_;
  QueryAnswers answers_;
  std::deque<KeyCode> keys_;   // decoded, not yet seen by the watcher
  std::int64_t deadline_ = 0;  // the end of the wait for the answer
  bool installed_ = false;
  bool asked_ = false;
  bool syncing_ = false;  // kitty flags pushed, the answer after them not yet in
  bool decided_ = false;
  bool ending_ = false;
  bool gone_ = false;
};

}  // namespace keldra
