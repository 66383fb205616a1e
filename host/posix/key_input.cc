// The POSIX host's terminal key source.
#include "host/posix/key_input.hh"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/key_traps.hh"
#include "host/clock.hh"
#include "host/posix/signals_posix.hh"
#include "host/posix/terminal_session.hh"
#include "shared/error_stop.hh"

namespace keldra {
namespace {

constexpr std::string_view query = "\x1b[?u\x1b[c";  // kitty flags, then device attributes
constexpr std::string_view paste_on = "\x1b[?2004h";
constexpr std::string_view paste_off = "\x1b[?2004l";
constexpr std::string_view push_flags = "\x1b[>9u";  // disambiguate + all keys as escape codes
constexpr std::string_view pop_flags = "\x1b[<u";

}  // namespace

std::unique_ptr<KeySource> terminal_key_source(Terminal& terminal, KeyboardTimes times) {
  return std::make_unique<TerminalKeySource>(terminal, times);
}

KeyboardMode detect_keyboard_mode(Terminal& terminal, int wait_ms) {
  const int fd = terminal.session().fd;
  terminal.write(query);
  KeyStream replies(KeyboardMode::legacy);
  bool flags = false;
  bool attributes = false;
  auto sink = [&](const Decoded& item) {
    if (attributes) return;
    if (item.status == DecodeStatus::flags_reply) flags = true;
    if (item.status == DecodeStatus::attributes_reply) attributes = true;
  };
  const std::int64_t deadline = host::monotonic_ms() + wait_ms;
  while (!attributes) {
    std::int64_t left = deadline - host::monotonic_ms();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) {
      if (break_pending()) break;
      continue;
    }
    if (rc <= 0 || !(p.revents & POLLIN)) break;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    replies.feed(std::string_view(buf, static_cast<std::size_t>(n)), sink);
  }
  return flags ? KeyboardMode::kitty : KeyboardMode::legacy;
}

TerminalKeySource::TerminalKeySource(Terminal& terminal, KeyboardTimes times)
    : terminal_(terminal), times_(times) {}

void TerminalKeySource::install(KeyTraps&) {
  terminal_.enter_raw_mode();
  terminal_.switch_mode(paste_on, paste_off);
  mode_ = detect_keyboard_mode(terminal_, times_.detect_ms);
  // A terminal without the protocol may print the push or pop as text: never send it.
  if (mode_ == KeyboardMode::kitty) terminal_.switch_mode(push_flags, pop_flags);
  stream_ = KeyStream(mode_);
  keys_.clear();
  gone_ = false;
  installed_ = true;
}

void TerminalKeySource::arming(KeyTraps& traps) {
  // What was typed before the first trap was armed belongs to no trap: read it and drop it.
  if (!installed_) return;
  read_terminal(0);
  keys_.clear();
  (void)traps;
}

bool TerminalKeySource::hand_over(KeyTraps& traps) {
  while (!keys_.empty()) {
    KeyCode key = keys_.front();
    keys_.pop_front();
    if (watch_key(traps, key)) return true;
  }
  return false;
}

bool TerminalKeySource::read_terminal(int timeout_ms) {
  const int fd = terminal_.session().fd;
  const int wake = host::posix::signal_wake_fd();
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  int rc = ::poll(fds, wake >= 0 ? 2 : 1, timeout_ms);
  if (rc < 0) return errno != EINTR;
  if (wake >= 0 && fds[1].revents) {
    host::posix::drain_signal_wake();
    return false;
  }
  auto sink = [this](const Decoded& item) {
    // Replies, pastes and bytes that are no key are dropped here.
    if (item.status == DecodeStatus::key) keys_.push_back(item.key);
  };
  if (rc == 0) {
    if (timeout_ms > 0) stream_.expire(sink);
    return true;
  }
  if (fds[0].revents & POLLIN) {
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      stream_.feed(std::string_view(buf, static_cast<std::size_t>(n)), sink);
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    gone_ = true;  // end of file or an error: the terminal has gone away
    return true;
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) gone_ = true;
  return true;
}

void TerminalKeySource::wait(KeyTraps& traps, const std::function<void()>& before_blocking) {
  // A key handed over earlier and not yet collected: the picker is not idle.
  if (traps.activity.load() || traps.queue.length != 0) return;
  bool flushed = false;
  for (;;) {
    check_break();
    if (gone_) throw Interrupted{Interrupted::Kind::terminate};
    if (hand_over(traps)) return;
    if (!flushed && before_blocking) before_blocking();
    flushed = true;
    int timeout = stream_.waiting() ? times_.escape_ms : -1;
    if (!read_terminal(timeout)) {
      // A signal: a break or request to end is taken above; a resize needs a new flush.
      check_break();
      return;
    }
  }
}

void TerminalKeySource::remove() {
  installed_ = false;
  keys_.clear();
}

}  // namespace keldra
