#include "console/key_traps.hh"

#include "base/failure.hh"
#include "console/key_source.hh"

namespace keldra {
namespace {

// Where a refused key-trap operation is reported.
constexpr Location define_site{segment::key_traps, 0x0001};
constexpr Location arm_site{segment::key_traps, 0x0002};
constexpr Location disarm_site{segment::key_traps, 0x0003};
constexpr Location bind_site{segment::key_traps, 0x0004};
constexpr Location return_site{segment::key_traps, 0x0005};

constexpr std::uint32_t defined_bit = 0x10000;

void check_trap(int trap, Location where) {
  if (trap < KeyTraps::first_trap || trap > KeyTraps::last_trap) {
    fail(message::illegal_function_call, where);
  }
}

void enqueue(KeyTraps& traps, int trap) {
  Trap& t = traps.traps[trap];
  if (t.queued || !t.handler) return;
  DispatchQueue& q = traps.queue;
  q.entries[(q.first + q.length) % DispatchQueue::capacity] = static_cast<std::uint8_t>(trap);
  ++q.length;
  t.queued = true;
}

void drop_from_queue(KeyTraps& traps, int trap) {
  Trap& t = traps.traps[trap];
  if (!t.queued) return;
  DispatchQueue& q = traps.queue;
  int kept = 0;
  for (int i = 0; i < q.length; ++i) {
    std::uint8_t entry = q.entries[(q.first + i) % DispatchQueue::capacity];
    if (entry != trap) q.entries[(q.first + kept++) % DispatchQueue::capacity] = entry;
  }
  q.length = kept;
  t.queued = false;
}

int take_first(KeyTraps& traps) {
  DispatchQueue& q = traps.queue;
  int trap = q.entries[q.first];
  q.first = (q.first + 1) % DispatchQueue::capacity;
  --q.length;
  traps.traps[trap].queued = false;
  return trap;
}

// After a handler: a trap still on loses its hold and is queued again when it
// became pending meanwhile; a trap disarmed in its own handler stays off.
void finish_handler(KeyTraps& traps, int trap) {
  Trap& t = traps.traps[trap];
  t.running = false;
  --traps.handler_depth;
  if (t.state == TrapState::off) return;
  t.state = TrapState::on;
  if (t.pending) enqueue(traps, trap);
}

bool any_watched(const KeyTraps& traps) {
  for (const auto& watched : traps.watched) {
    if (watched) return true;
  }
  return false;
}

// The fixed trap of a code that came without the extended prefix, or 0.
int fixed_trap(std::uint8_t code) {
  if (code >= scan::f1 && code <= scan::f10) return code - scan::f1 + trap_number::f1;
  switch (code) {
    case scan::up:
      return trap_number::up;
    case scan::left:
      return trap_number::left;
    case scan::right:
      return trap_number::right;
    case scan::down:
      return trap_number::down;
    default:
      return 0;
  }
}

}  // namespace

KeyOptions key_options_from(std::span<const std::string_view> environment) {
  for (std::string_view entry : environment) {
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || entry.substr(0, equals) != key_options_variable) {
      continue;
    }
    return {.any_keys = entry.substr(equals + 1) == "any"};
  }
  return {};
}

KeyCode key_as_watched(KeyCode key, KeyOptions options) {
  if (!options.any_keys) return key;
  key.shift &= static_cast<std::uint8_t>(~(shift_bit::num_lock | shift_bit::caps_lock));
  if (key.extended && (key.scan == scan::up || key.scan == scan::left || key.scan == scan::right ||
                       key.scan == scan::down || key.scan == scan::enter)) {
    key.extended = false;
  }
  return key;
}

bool is_stop_key(KeyCode key) {
  return key.scan == scan::z && !key.extended && (key.shift & shift_bit::ctrl) &&
         !(key.shift & shift_bit::alt);
}

void start_key_traps(KeyTraps& traps, KeySource& source) {
  if (traps.source) traps.source->remove();
  for (int trap = 0; trap <= KeyTraps::last_trap; ++trap) {
    traps.traps[trap] = Trap{};
    traps.watched[trap] = false;
    traps.user_keys[trap] = 0;
    traps.hits[trap] = false;
  }
  traps.queue = DispatchQueue{};
  traps.blocked = false;
  traps.handler_depth = 0;
  traps.handler_returned = false;
  traps.activity = false;
  traps.prefix = false;
  traps.boundary_hook = nullptr;
  traps.source = &source;
  // The source switches the terminal's break keys into plain keys (raw mode).
  source.install(traps);
}

void define_trap_key(KeyTraps& traps, int trap, std::string_view two_chars) {
  if (trap < KeyTraps::first_user_trap || trap > KeyTraps::last_trap || two_chars.size() != 2) {
    fail(message::illegal_function_call, define_site);
  }
  auto shift = static_cast<std::uint8_t>(two_chars[0]);
  auto code = static_cast<std::uint8_t>(two_chars[1]);
  if (shift & shift_bit::shift) shift |= shift_bit::shift;  // either Shift matches either Shift
  traps.user_keys[trap] = defined_bit | (std::uint32_t{shift} << 8) | code;
}

void arm_trap(KeyTraps& traps, int trap) {
  check_trap(trap, arm_site);
  Trap& t = traps.traps[trap];
  if (t.state != TrapState::off) return;
  if (traps.source && !any_watched(traps)) traps.source->arming(traps);
  // An off trap is never pending (disarming clears the mark, collection drops hits
  // of off traps), so nothing is queued here. Armed inside its own handler it stays
  // held until that handler returns: a handler is never started inside itself.
  t.state = t.running ? TrapState::held : TrapState::on;
  traps.watched[trap] = true;
}

void disarm_trap(KeyTraps& traps, int trap) {
  check_trap(trap, disarm_site);
  Trap& t = traps.traps[trap];
  t.state = TrapState::off;
  traps.watched[trap] = false;
  traps.hits[trap] = false;  // a press not yet collected goes with the pending mark
  t.pending = false;
  drop_from_queue(traps, trap);
}

void bind_trap_handler(KeyTraps& traps, int trap, TrapHandler handler) {
  check_trap(trap, bind_site);
  Trap& t = traps.traps[trap];
  t.handler = std::move(handler);
  if (!t.handler) {
    drop_from_queue(traps, trap);
    return;
  }
  if (t.state == TrapState::on && t.pending) enqueue(traps, trap);
}

void return_from_handler(KeyTraps& traps) {
  // Outside a handler, or a second time in the same one, there is nothing to return from.
  if (traps.handler_depth == 0 || traps.handler_returned) {
    fail(message::illegal_function_call, return_site);
  }
  traps.handler_returned = true;
}

void end_program(KeyTraps& traps, const std::function<void()>& give_back_console) {
  traps.blocked = true;
  if (traps.source) traps.source->remove();
  if (give_back_console) give_back_console();
  stop_with(ProgramEnded{});
}

bool watch_code(KeyTraps& traps, std::uint8_t code, std::uint8_t keyboard_shift) {
  if (code == 0xE0 || code == 0xE1) {
    traps.prefix = true;
    return false;
  }
  bool extended = std::exchange(traps.prefix, false);
  if (traps.keys_unseen) return false;
  std::uint8_t shift = keyboard_shift & shift_bit::keyboard;
  if (extended) shift |= shift_bit::extended;

  int taken = 0;
  if (!extended) {
    int fixed = fixed_trap(code);
    if (fixed && traps.watched[fixed]) taken = fixed;
  }
  for (int trap = KeyTraps::first_user_trap; !taken && trap <= KeyTraps::last_trap; ++trap) {
    std::uint32_t key = traps.user_keys[trap];
    if (key == (defined_bit | (std::uint32_t{shift} << 8) | code) && traps.watched[trap]) {
      taken = trap;
    }
  }
  if (!taken) return false;
  traps.hits[taken] = true;
  traps.activity = true;
  return true;
}

bool watch_key(KeyTraps& traps, KeyCode key) {
  if (key.extended) watch_code(traps, 0xE0, 0);
  return watch_code(traps, key.scan, key.shift);
}

void wait_for_keys(KeyTraps& traps, const std::function<void()>& before_blocking) {
  if (traps.queue.length != 0 && !traps.blocked) return;
  if (traps.source) {
    traps.source->wait(traps, before_blocking);
  } else if (before_blocking) {
    before_blocking();
  }
}

namespace detail {

void collect_hits(KeyTraps& traps) {
  if (traps.boundary_hook) {
    traps.boundary_hook->at_boundary(traps);
    // An attached hook keeps the flag set, so the next poll comes here again.
    traps.activity = true;
  }
  for (int trap = KeyTraps::first_trap; trap <= KeyTraps::last_trap; ++trap) {
    if (!std::exchange(traps.hits[trap], false)) continue;
    Trap& t = traps.traps[trap];
    if (t.state == TrapState::off) continue;  // a hit of a trap that is off is dropped
    bool was_pending = t.pending;
    t.pending = true;
    if (!was_pending && t.state == TrapState::on) enqueue(traps, trap);
  }
}

void start_next_handler(KeyTraps& traps) {
  if (traps.blocked) return;
  int trap = take_first(traps);
  Trap& t = traps.traps[trap];
  t.pending = false;
  t.state = TrapState::held;
  t.running = true;
  ++traps.handler_depth;
  // A copy: the handler may bind another handler to its own trap while it runs.
  TrapHandler handler = t.handler;
  // The handler that this one interrupted may have returned already: it is at its end.
  bool outer_returned = traps.handler_returned;
  traps.handler_returned = false;
  KELDRA_TRY {
    handler();
  }
  KELDRA_ON_UNWIND {
    // The error stop or the end: the program unwinds through every handler.
    traps.handler_returned = outer_returned;
    finish_handler(traps, trap);
    KELDRA_GO_ON;
  }
  traps.handler_returned = outer_returned;
  finish_handler(traps, trap);
}

}  // namespace detail
}  // namespace keldra
