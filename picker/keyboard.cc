#include "picker/keyboard.hh"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "shared/error_stop.hh"
#include "shared/failure.hh"

namespace keldra {
namespace {

constexpr std::string_view query = "\x1b[?u\x1b[c";  // kitty flags, then device attributes
constexpr std::string_view paste_on = "\x1b[?2004h";
constexpr std::string_view paste_off = "\x1b[?2004l";
constexpr std::string_view push_flags = "\x1b[>9u";  // disambiguate + all keys as escape codes
constexpr std::string_view pop_flags = "\x1b[<u";

std::int64_t now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

void open_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    fail(message::too_many_files, {segment::key_traps, 0x0010});
}

void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);  // never retried on EINTR: the descriptor is gone either way
    fds[i] = -1;
  }
}

void poke(int fd) {
  char byte = 1;
  ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already says "wake up"
  (void)ignored;
}

void drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

// The signals that wake the picker's wait; the reader thread never takes them.
sigset_t waking_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&set, signo);
  return set;
}

}  // namespace

KeyboardMode detect_keyboard_mode(Terminal& terminal, int wait_ms) {
  terminal.write(query);
  KeyStream replies(KeyboardMode::legacy);
  bool flags = false;
  bool attributes = false;
  auto sink = [&](const Decoded& item) {
    if (attributes) return;
    if (item.status == DecodeStatus::flags_reply) flags = true;
    if (item.status == DecodeStatus::attributes_reply) attributes = true;
  };
  const std::int64_t deadline = now_ms() + wait_ms;
  while (!attributes) {
    std::int64_t left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{terminal.fd(), POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) {
      if (break_pending()) break;
      continue;
    }
    if (rc <= 0 || !(p.revents & POLLIN)) break;
    char buf[256];
    ssize_t n = ::read(terminal.fd(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    replies.feed(std::string_view(buf, static_cast<std::size_t>(n)), sink);
  }
  return flags ? KeyboardMode::kitty : KeyboardMode::legacy;
}

TerminalKeySource::TerminalKeySource(Terminal& terminal, KeyboardTimes times)
    : terminal_(terminal), times_(times) {}

TerminalKeySource::~TerminalKeySource() {
  remove();
}

void TerminalKeySource::install(KeyTraps& traps) {
  remove();
  traps_ = &traps;
  gone_ = false;
  terminal_.enter_raw_mode();
  terminal_.switch_mode(paste_on, paste_off);
  mode_ = detect_keyboard_mode(terminal_, times_.detect_ms);
  // A terminal without the protocol may print the push or pop as text: never send it.
  if (mode_ == KeyboardMode::kitty) terminal_.switch_mode(push_flags, pop_flags);
  open_pipe(wake_);
  open_pipe(stop_);
  // The reader thread inherits a mask with the waking signals blocked, so they always
  // interrupt the picker's own wait.
  sigset_t block = waking_signals();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  reader_ = std::thread([this] { read_loop(); });
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TerminalKeySource::read_loop() {
  KeyStream stream(mode_);
  auto sink = [this](const Decoded& item) {
    if (item.status != DecodeStatus::key) return;
    // One read may bring several keys (typing ahead, a slow link, tmux). Each waits
    // until the picker has handled the trap key before it: handed over at once, a
    // second press of a still-pending trap would count as none.
    std::unique_lock lock(pace_mutex_);
    std::uint64_t turn = idle_turns_;
    // Keys that no armed trap takes are read and dropped here: a terminal has no
    // keyboard buffer that the next program would read.
    if (!watch_key(*traps_, item.key)) return;
    poke(wake_[1]);
    pace_changed_.wait(lock, [&] { return idle_turns_ != turn || stopping_; });
  };
  pollfd fds[2] = {{terminal_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
  for (;;) {
    int timeout = stream.waiting() ? times_.escape_ms : -1;
    int rc = ::poll(fds, 2, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) return;
    if (rc == 0) {
      stream.expire(sink);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      char buf[512];
      ssize_t n = ::read(terminal_.fd(), buf, sizeof buf);
      if (n > 0) {
        stream.feed(std::string_view(buf, static_cast<std::size_t>(n)), sink);
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // end of file or an error: the terminal has gone away
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
  }
  gone_ = true;
  poke(wake_[1]);
}

void TerminalKeySource::wait(KeyTraps& traps, const std::function<void()>& before_blocking) {
  // Blocked from before the flush to the sleep itself, a signal can't slip in between
  // the last look and ppoll: it stays pending and ends the ppoll.
  sigset_t block = waking_signals();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  struct Unblock {
    sigset_t* mask;
    ~Unblock() { ::pthread_sigmask(SIG_SETMASK, mask, nullptr); }
  } unblock{&old};
  if (before_blocking) before_blocking();
  bool idle = false;
  {
    // Decided under the pacing lock, so that a key handed over meanwhile is either seen
    // here (not idle) or handed over after this turn has counted.
    std::lock_guard lock(pace_mutex_);
    idle = traps.queue.length == 0 && !traps.activity.load() && !break_pending();
    if (idle) {
      ++idle_turns_;
      pace_changed_.notify_all();
    }
  }
  if (idle && !gone_ && wake_[0] >= 0) {
    pollfd p{wake_[0], POLLIN, 0};
    ::ppoll(&p, 1, nullptr, &old);
  }
  if (wake_[0] >= 0) drain(wake_[0]);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  check_break();
  if (gone_) throw Interrupted{Interrupted::Kind::terminate};
}

void TerminalKeySource::remove() {
  if (reader_.joinable()) {
    {
      std::lock_guard lock(pace_mutex_);
      stopping_ = true;
      pace_changed_.notify_all();
    }
    poke(stop_[1]);
    reader_.join();
  }
  stopping_ = false;
  close_pipe(wake_);
  close_pipe(stop_);
}

}  // namespace keldra
