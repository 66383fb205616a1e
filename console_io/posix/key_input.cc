// The POSIX host's terminal key source.
#include "console_io/posix/key_input.hh"

#include <csignal>
#include <string>

#include "console/key_traps.hh"
#include "host/clock.hh"
#include "host/posix/signals_posix.hh"
#include "host/posix/terminal_session.hh"
#include "shared/error_stop.hh"

namespace keldra {
namespace {

constexpr std::string_view query = "\x1b[?u\x1b[c";  // kitty flags, then device attributes
constexpr std::string_view sync_query = "\x1b[c";
constexpr std::string_view paste_on = "\x1b[?2004h";
constexpr std::string_view paste_off = "\x1b[?2004l";
constexpr std::string_view push_flags = "\x1b[>9u";  // disambiguate + all keys as escape codes
constexpr std::string_view pop_flags = "\x1b[<u";

}  // namespace

bool QueryAnswers::take(const Decoded& item) {
  if (complete_) return false;
  if (item.status == DecodeStatus::flags_reply) flags_ = true;
  if (item.status == DecodeStatus::attributes_reply) complete_ = true;
  return complete_;
}

std::unique_ptr<KeySource> terminal_key_source(Terminal& terminal, KeyboardTimes times,
                                               KeyOptions options) {
  return std::make_unique<TerminalKeySource>(terminal, times, options);
}

TerminalKeySource::TerminalKeySource(Terminal& terminal, KeyboardTimes times, KeyOptions options)
    : terminal_(terminal), options_(options), times_(times) {}

void TerminalKeySource::install(KeyTraps&) {
  terminal_.enter_raw_mode();
  // Bracketed paste goes on with the first frame, in the same write.
  terminal_.switch_mode(paste_on, paste_off, Terminal::Send::with_next_write);
  mode_ = KeyboardMode::legacy;
  stream_ = KeyStream(mode_);
  answers_ = QueryAnswers{};
  asked_ = false;
  syncing_ = false;
  decided_ = false;
  ending_ = false;
  keys_.clear();
  gone_ = false;
  installed_ = true;
}

void TerminalKeySource::arming(KeyTraps& traps) {
  // What was typed before the first trap was armed belongs to no trap: read it and drop it.
  // The query is not out yet, so no answer is among it (a library read from the
  // keyboard has also had its bytes by now).
  if (!installed_) return;
  read_terminal(0);
  keys_.clear();
  (void)traps;
}

void TerminalKeySource::ask() {
  // After the frame: the menu never waits for the answer, which a key wait takes. The
  // flush after the answer places the cursor anew, wherever the query left it.
  terminal_.ask(query);
  asked_ = true;
  deadline_ = host::monotonic_ms() + times_.detect_ms;
}

void TerminalKeySource::answered() {
  mode_ = answers_.mode();
  if (mode_ == KeyboardMode::legacy || ending_) {
    decided_ = true;
    return;
  }
  // A terminal without the protocol may print the push or pop as text: only kitty gets
  // it. Keys that the terminal sent before it took the push are legacy bytes, and so are
  // all that come before its answer to the device attributes asked right after the push.
  terminal_.switch_mode(push_flags, pop_flags);
  terminal_.ask(sync_query);
  syncing_ = true;
  deadline_ = host::monotonic_ms() + times_.detect_ms;
}

void TerminalKeySource::settle() {
  syncing_ = false;
  decided_ = true;
  stream_.set_mode(mode_);
}

bool TerminalKeySource::hand_over(KeyTraps& traps) {
  while (!keys_.empty()) {
    KeyCode key = keys_.front();
    keys_.pop_front();
    if (is_stop_key(key)) {
      // As the terminal's line discipline would: the whole foreground job stops.
      ::kill(0, SIGTSTP);
      return true;
    }
    if (watch_key(traps, key)) return true;
  }
  return false;
}

TerminalKeySource::Woken TerminalKeySource::read_terminal(int timeout_ms) {
  const int wake = timeout_ms == 0 ? -1 : host::posix::signal_wake_fd();
  std::string bytes;
  switch (host::posix::read_terminal_bytes(terminal_.session().fd, wake, timeout_ms, bytes)) {
    case host::posix::TerminalWait::signal:
      return Woken::signal;
    case host::posix::TerminalWait::timeout:
      return Woken::timeout;
    case host::posix::TerminalWait::gone:
      gone_ = true;
      return Woken::bytes;
    case host::posix::TerminalWait::bytes:
      break;
  }
  if (!bytes.empty()) feed(bytes);
  return Woken::bytes;
}

void TerminalKeySource::feed(std::string_view bytes) {
  stream_.feed(bytes, [this](const Decoded& item) { take(item); });
}

void TerminalKeySource::take(const Decoded& item) {
  // Until the answer is in, keys are read with the legacy tables, as the terminal sends
  // them before the protocol is pushed.
  if (syncing_) {
    if (item.status == DecodeStatus::attributes_reply) settle();
  } else if (asked_ && !decided_ && answers_.take(item)) {
    answered();
  }
  // Replies, pastes and bytes that are no key are dropped here. Only kitty's keys tell the
  // separate keys and the locks apart: the options concern them alone.
  if (item.status != DecodeStatus::key) return;
  keys_.push_back(stream_.mode() == KeyboardMode::kitty ? key_as_watched(item.key, options_)
                                                        : item.key);
}

void TerminalKeySource::wait(KeyTraps& traps, const std::function<void()>& before_blocking) {
  // A key handed over earlier and not yet collected: the picker is not idle.
  if (traps.activity || traps.queue.length != 0) return;
  bool flushed = false;
  for (;;) {
    check_break();
    if (gone_) throw Interrupted{Interrupted::Kind::terminate};
    if (hand_over(traps)) return;
    if (!flushed && before_blocking) before_blocking();
    flushed = true;
    if (!asked_) ask();
    bool escape_timer = stream_.waiting();
    int timeout = escape_timer ? times_.escape_ms : -1;
    bool deciding = !decided_;
    if (deciding) {
      // A terminal that never answers is legacy once the wait for the answer is over.
      std::int64_t left = deadline_ - host::monotonic_ms();
      if (left <= 0) {
        settle();
        return;
      }
      if (timeout < 0 || left < timeout) {
        timeout = static_cast<int>(left);
        escape_timer = false;
      }
    }
    Woken woken = read_terminal(timeout);
    if (woken == Woken::signal) {
      // A break or request to end is taken here; a resize needs a new flush.
      check_break();
      return;
    }
    if (woken == Woken::timeout && escape_timer) {
      stream_.expire([this](const Decoded& item) { take(item); });
    }
    // The mode is settled: the caller may want to know before a key comes.
    if (deciding && decided_) return;
  }
}

void TerminalKeySource::remove() {
  if (installed_ && asked_ && !decided_) drain_answer();
  installed_ = false;
  keys_.clear();
}

void TerminalKeySource::drain_answer() {
  // An answer still on its way would reach whatever reads the terminal next (the shell)
  // as typed text: take it in, within the time the answer is given.
  ending_ = true;
  while (!decided_ && !gone_) {
    std::int64_t left = deadline_ - host::monotonic_ms();
    if (left <= 0) break;
    if (read_terminal(static_cast<int>(left)) == Woken::timeout) break;
    if (break_pending()) break;
  }
}

}  // namespace keldra
