// The Windows host's key source: the console's key events.
#include "console_io/key_input.hh"

#include <windows.h>

#include <algorithm>

#include "console/key_traps.hh"
#include "console_io/windows/console_keys.hh"
#include "host/windows/terminal_session.hh"
#include "host/windows/windows_host.hh"
#include "shared/error_stop.hh"

namespace keldra {

KeyCode key_code_of(const KEY_EVENT_RECORD& key) {
  const DWORD state = key.dwControlKeyState;
  std::uint8_t shift = 0;
  if (state & SHIFT_PRESSED) shift |= shift_bit::shift;
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) shift |= shift_bit::ctrl;
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) shift |= shift_bit::alt;
  if (state & NUMLOCK_ON) shift |= shift_bit::num_lock;
  if (state & CAPSLOCK_ON) shift |= shift_bit::caps_lock;
  return {static_cast<std::uint8_t>(key.wVirtualScanCode & 0x7F), shift,
          (state & ENHANCED_KEY) != 0};
}

std::vector<INPUT_RECORD> type_ahead(const std::vector<INPUT_RECORD>& kept) {
  std::vector<INPUT_RECORD> out;
  std::vector<WORD> held;  // keys whose press was kept, not yet released
  int keys = 0;
  for (const INPUT_RECORD& record : kept) {
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    if (record.EventType != KEY_EVENT || host::windows::is_shift_or_lock(event.wVirtualKeyCode)) {
      out.push_back(record);
      continue;
    }
    auto press = std::find(held.begin(), held.end(), event.wVirtualKeyCode);
    if (!event.bKeyDown) {
      // A release goes with its press; one whose press came before the picker counts as kept.
      if (press != held.end()) {
        held.erase(press);
        out.push_back(record);
      } else if (keys < type_ahead_keys) {
        out.push_back(record);
      }
      continue;
    }
    int room = type_ahead_keys - keys;
    if (room <= 0) continue;  // the buffer is full: the BIOS beeped and dropped it
    int repeats = std::max<int>(event.wRepeatCount, 1);
    INPUT_RECORD taken = record;
    taken.Event.KeyEvent.wRepeatCount = static_cast<WORD>(std::min(repeats, room));
    keys += taken.Event.KeyEvent.wRepeatCount;
    if (press == held.end()) held.push_back(event.wVirtualKeyCode);
    out.push_back(taken);
  }
  return out;
}

std::unique_ptr<KeySource> terminal_key_source(Terminal& terminal, KeyboardTimes,
                                               KeyOptions options) {
  return std::make_unique<ConsoleKeySource>(terminal, options);
}

void ConsoleKeySource::install(KeyTraps& traps) {
  terminal_.enter_raw_mode();
  pending_.clear();
  kept_.clear();
  taken_down_.clear();
  unseen_ = &traps.keys_unseen;
  installed_ = true;
}

void ConsoleKeySource::arming(KeyTraps&) {
  // What was typed before the first trap was armed belongs to no trap: it goes on.
  if (!installed_) return;
  read_console();
  kept_.insert(kept_.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

bool ConsoleKeySource::read_console() {
  HANDLE input = terminal_.session().input;
  for (;;) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(input, &waiting)) return false;
    if (waiting == 0) return true;
    INPUT_RECORD records[128];
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, records, std::min<DWORD>(waiting, 128), &got)) return false;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) terminal_.session().resized = true;
      if (record.EventType == KEY_EVENT && !drop_unseen(record)) pending_.push_back(record);
    }
    if (got < 128) return true;
  }
}

void ConsoleKeySource::pass_on(const INPUT_RECORD& record) {
  const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  if (!event.bKeyDown) {
    // The release of a key that a trap took goes with it.
    KeyCode key = key_code_of(event);
    auto same = [&](KeyCode down) {
      return down.scan == key.scan && down.extended == key.extended;
    };
    auto taken = std::find_if(taken_down_.begin(), taken_down_.end(), same);
    if (taken != taken_down_.end()) {
      taken_down_.erase(taken);
      return;
    }
  }
  kept_.push_back(record);
}

bool ConsoleKeySource::drop_unseen(const INPUT_RECORD& record) {
  const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  if (!event.bKeyDown || unseen_ == nullptr || !*unseen_) {
    return false;
  }
  // Typed while the screen could not be seen: dropped, and its release goes with it.
  taken_down_.push_back(key_code_of(event));
  return true;
}

bool ConsoleKeySource::hand_over(KeyTraps& traps) {
  while (!pending_.empty()) {
    INPUT_RECORD& record = pending_.front();
    KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    KeyCode key = key_code_of(event);
    // Read with the resize that brought the notice up, before the notice showed.
    if (drop_unseen(record)) {
      pending_.pop_front();
      continue;
    }
    if (!event.bKeyDown || !watch_key(traps, key_as_watched(key, options_))) {
      pass_on(record);
      pending_.pop_front();
      continue;
    }
    // One press of a held key is taken a wait; its repeats follow one by one.
    if (event.wRepeatCount > 1) {
      --event.wRepeatCount;
    } else {
      taken_down_.push_back(key);
      pending_.pop_front();
    }
    return true;
  }
  return false;
}

void ConsoleKeySource::wait(KeyTraps& traps, const std::function<void()>& before_blocking) {
  // A key handed over earlier and not yet collected: the picker is not idle.
  if (traps.activity || traps.queue.length != 0) return;
  bool flushed = false;
  for (;;) {
    check_break();
    // After a resize the screen is shown first: keys read with the resize count only when
    // it can be seen at its new size.
    if (!flushed && terminal_.session().resized && before_blocking) {
      before_blocking();
      flushed = true;
    }
    if (hand_over(traps)) return;
    if (!flushed && before_blocking) before_blocking();
    flushed = true;
    HANDLE handles[2] = {terminal_.session().input, host::windows::break_event()};
    DWORD count = handles[1] != nullptr ? 2 : 1;
    DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) {
      check_break();
      return;
    }
    // The console has gone: nothing will ever come.
    if (woke == WAIT_FAILED || !read_console()) throw Interrupted{Interrupted::Kind::terminate};
    // A new size needs a new flush.
    if (terminal_.session().resized) return;
  }
}

void ConsoleKeySource::remove() {
  if (!installed_) return;
  installed_ = false;
  // Keys the watcher has not seen go on too, after the ones passed on before them.
  read_console();
  for (const INPUT_RECORD& record : pending_) pass_on(record);
  pending_.clear();
  DWORD written = 0;
  std::vector<INPUT_RECORD> given_back = type_ahead(kept_);
  if (!given_back.empty()) {
    ::WriteConsoleInputW(terminal_.session().input, given_back.data(),
                         static_cast<DWORD>(given_back.size()), &written);
  }
  kept_.clear();
}

}  // namespace keldra
