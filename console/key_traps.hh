// The key-trap service: numbered key traps, the key watcher that marks their
// presses, the poll that starts their handlers between statements, and the end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "console/key_code.hh"

namespace keldra {

class KeySource;
struct KeyTraps;

// The keyboard opt-in of TARNWICK_KEYS=any, read once at start. It concerns only the hosts
// that tell every key apart (the kitty keyboard protocol, the Windows console), where the
// keypad's rules lock out keyboards without a keypad and desktops with Num Lock on.
struct KeyOptions {
  bool any_keys = false;
};

inline constexpr std::string_view key_options_variable = "TARNWICK_KEYS";

// The options of the first entry named TARNWICK_KEYS: "any" turns the opt-in on; any other
// value, or no entry, leaves every rule as it is.
KeyOptions key_options_from(std::span<const std::string_view> environment);

// A key press from a host that tells every key apart, as the key watcher is to see it.
// With the opt-in the separate cursor keys are the keypad's arrows (the extended prefix
// goes), keypad Enter is Enter, and Num Lock and Caps Lock are no part of the shift state;
// Shift, Ctrl and Alt stay. Without it the key is unchanged.
KeyCode key_as_watched(KeyCode key, KeyOptions options);

// Ctrl with Z, with or without Shift and the locks, without Alt: the key that stops the job
// of a terminal's full-screen program.
bool is_stop_key(KeyCode key);

// A handler: a routine of the picker without arguments or result. Its last
// statement is return_from_handler; then it returns as any function does.
using TrapHandler = std::function<void()>;

// Something that wants to act at every statement boundary, before the poll collects
// (the scripted key source delivers its keys there).
class BoundaryHook {
 public:
  virtual ~BoundaryHook() = default;
  virtual void at_boundary(KeyTraps& traps) = 0;
};

enum class TrapState : std::uint8_t { off, on, held };

// One trap's state, the picker's own; the watcher never touches it.
struct Trap {
  TrapState state = TrapState::off;
  bool pending = false;
  bool queued = false;
  bool running = false;  // its handler is on the stack
  TrapHandler handler;
};

// First in, first out; a trap stands in it at most once, so it never fills.
struct DispatchQueue {
  static constexpr int capacity = 40;
  std::array<std::uint8_t, capacity> entries{};
  int first = 0;
  int length = 0;
};

struct KeyTraps {
  // Traps 1 to 10: F1 to F10; 11 to 14: the keypad cursor keys; 15 to 25: user keys.
  static constexpr int first_trap = trap_number::f1;
  static constexpr int last_trap = trap_number::last_user;
  static constexpr int first_user_trap = trap_number::first_user;

  // The picker's side.
  std::array<Trap, last_trap + 1> traps{};
  DispatchQueue queue;
  bool blocked = false;  // end_program stops every dispatch
  int handler_depth = 0;
  bool handler_returned = false;  // the innermost running handler has called return_from_handler
  KeySource* source = nullptr;
  BoundaryHook* boundary_hook = nullptr;

  // What the key watcher reads and marks, as keys are read between statements.
  std::array<bool, last_trap + 1> watched{};             // on or held
  std::array<std::uint32_t, last_trap + 1> user_keys{};  // 0: undefined
  std::array<bool, last_trap + 1> hits{};
  bool activity = false;
  bool prefix = false;
  // Set while the user cannot see the screen (a too small terminal shows a notice
  // instead): the watcher takes no key, so every key is read and dropped.
  bool keys_unseen = false;
};

// Clears the trap table and installs `source` as the key watcher's supply of keys.
void start_key_traps(KeyTraps& traps, KeySource& source);

// Defines user key `trap` (15 to 25) by two characters: shift state, scan code.
void define_trap_key(KeyTraps& traps, int trap, std::string_view two_chars);

// Switches `trap` on: the key watcher consumes and records its key from now on.
void arm_trap(KeyTraps& traps, int trap);

// Switches `trap` off, clearing its pending mark and dropping a queued event.
void disarm_trap(KeyTraps& traps, int trap);

// Names the handler of `trap`; an empty function means no handler.
void bind_trap_handler(KeyTraps& traps, int trap, TrapHandler handler);

// The last statement of a handler: checks that a handler runs and has not returned yet,
// and records its return. The handler then returns; the poll that started it finishes
// the trap and returns to the statement after the boundary.
void return_from_handler(KeyTraps& traps);

// Blocks dispatch, removes the key watcher, calls `give_back_console` and ends the
// program normally (throws ProgramEnded).
[[noreturn]] void end_program(KeyTraps& traps, const std::function<void()>& give_back_console);

// The key watcher for one code from the keyboard (E0h/E1h are the extended prefix).
// Returns true when an armed trap took the code; otherwise the code is passed on.
bool watch_code(KeyTraps& traps, std::uint8_t code, std::uint8_t keyboard_shift);

// The key watcher for one key press: its prefix (when extended), then its code.
bool watch_key(KeyTraps& traps, KeyCode key);

// Blocks until a key, a resize or a signal may have arrived; returns at once when a
// handler waits to start. `before_blocking` runs first (the picker flushes its display).
void wait_for_keys(KeyTraps& traps, const std::function<void()>& before_blocking = {});

namespace detail {
// The poll's collection: runs the boundary hook, then takes the watcher's hits as pending marks.
void collect_hits(KeyTraps& traps);
// The poll's dispatch: starts the first queued handler unless dispatch is blocked.
void start_next_handler(KeyTraps& traps);
}  // namespace detail

// The statement boundary: may start one handler. When nothing happened it costs a
// test of one flag.
inline void poll_traps(KeyTraps& traps) {
  if (std::exchange(traps.activity, false)) detail::collect_hits(traps);
  if (traps.queue.length == 0) return;
  detail::start_next_handler(traps);
}

}  // namespace keldra
