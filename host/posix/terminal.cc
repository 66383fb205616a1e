// The POSIX host's terminal session.
#include "host/terminal.hh"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.hh"
#include "host/posix/descriptors.hh"
#include "host/posix/signals_posix.hh"
#include "host/posix/terminal_session.hh"

namespace keldra {
namespace {

constexpr Location open_site{segment::screen, 0x0001};

// The undo texts as they are sent: newest first.
std::string undo_text(const Terminal::Session& s) {
  std::string undo;
  for (auto it = s.undo.rbegin(); it != s.undo.rend(); ++it) undo += *it;
  return undo;
}

// A fatal signal gives back what restore() would, a stop of the job too, and going on
// takes it again; only the newest raw-mode terminal is covered.
void publish(const Terminal::Session& s) {
  if (!s.raw) return;
  std::string set_up;
  for (const std::string& text : s.set_up) set_up += text;
  std::string undo = undo_text(s);
  host::posix::publish_console_hold({s.fd, s.saved, s.raw_modes, undo, set_up, s.on_stop});
}

}  // namespace

Terminal terminal_on(int fd, bool owns) {
  auto session = std::make_unique<Terminal::Session>();
  session->fd = fd;
  session->owns = owns;
  return Terminal(std::move(session));
}

Terminal Terminal::open_controlling() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail(message::device_unavailable, open_site);
  return terminal_on(fd, true);
}

Terminal::Terminal(std::unique_ptr<Session> session) : session_(std::move(session)) {}

Terminal::Terminal(Terminal&& other) noexcept : session_(std::move(other.session_)) {}

Terminal::~Terminal() {
  if (!session_) return;
  restore();
  // Never retried on EINTR: the descriptor is gone either way.
  if (session_->owns && session_->fd >= 0) ::close(session_->fd);
}

void Terminal::enter_raw_mode() {
  Session& s = *session_;
  if (s.raw || ::tcgetattr(s.fd, &s.saved) != 0) return;
  s.raw_modes = host::posix::raw_modes(s.saved);
  if (!host::posix::set_modes(s.fd, s.raw_modes, TCSANOW)) return;
  s.raw = true;
  publish(s);
}

void Terminal::switch_mode(std::string_view set_up, std::string_view undo, Send when) {
  if (when == Send::now) {
    write(set_up);
  } else {
    session_->unsent += set_up;
  }
  session_->set_up.emplace_back(set_up);
  session_->undo.emplace_back(undo);
  publish(*session_);
}

void Terminal::on_stop(std::string_view bytes) {
  session_->on_stop = bytes;
  publish(*session_);
}

void Terminal::write(std::string_view bytes) {
  // A terminal that has gone away takes nothing; there is no one left to tell. One given
  // back for a stop is the shell's until the job takes it again.
  Session& s = *session_;
  if (bytes.empty() || s.fd < 0 || (s.raw && host::posix::console_given_back())) return;
  if (s.holding) {
    s.unsent += bytes;
    return;
  }
  if (s.unsent.empty()) {
    host::posix::write_all_fd(s.fd, bytes, host::posix::Interruptible::never);
    return;
  }
  // What waited goes out at the head of the same request, without copying the bytes.
  host::posix::write_all_fd(s.fd, s.unsent, bytes, host::posix::Interruptible::never);
  s.unsent.clear();
}

void Terminal::ask(std::string_view question) {
  write(question);
  session_->cursor_unknown = true;
}

bool Terminal::take_cursor_unknown() {
  bool unknown = session_->cursor_unknown;
  session_->cursor_unknown = false;
  return unknown;
}

void Terminal::hold_writes() {
  session_->holding = true;
}

TerminalSize Terminal::size() const {
  // Not at every flush: the size changes only with a resize notice (SIGWINCH) or while
  // the program was stopped, and the display takes both notices before it asks.
  Session& s = *session_;
  if (s.size_known) return s.size;
  winsize ws{};
  if (::ioctl(s.fd, TIOCGWINSZ, &ws) != 0) return {};
  s.size = {ws.ws_row, ws.ws_col};
  s.size_known = true;
  return s.size;
}

bool Terminal::take_resize() {
  bool resized = host::posix::take_resize_signal();
  if (resized) session_->size_known = false;
  return resized;
}

bool Terminal::take_continued() {
  bool continued = host::posix::take_continue_signal();
  if (continued) session_->size_known = false;
  return continued;
}

void Terminal::restore() {
  Session& s = *session_;
  if (s.fd < 0) return;
  // Ending while stopped (sent on only to end): the terminal is the shell's, as found.
  bool given_back = s.raw && host::posix::console_given_back();
  if (s.raw) host::posix::withdraw_console_hold();
  std::string undo = undo_text(s);
  s.undo.clear();
  s.set_up.clear();
  s.holding = false;
  if (given_back) {
    s.unsent.clear();
    s.raw = false;
    return;
  }
  // What was held (or not sent yet) goes first, in the same write.
  std::string last = std::move(s.unsent);
  s.unsent.clear();
  last += undo;
  write(last);
  if (s.raw) {
    host::posix::set_modes(s.fd, s.saved, TCSADRAIN);
    s.raw = false;
  }
}

namespace host::posix {

TerminalWait read_terminal_bytes(int fd, int wake_fd, int timeout_ms, std::string& bytes) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  int rc = ::poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
  if (rc < 0) return errno == EINTR ? TerminalWait::signal : TerminalWait::bytes;
  if (wake_fd >= 0 && fds[1].revents) {
    drain_signal_wake();
    return TerminalWait::signal;
  }
  if (rc == 0) return TerminalWait::timeout;
  if (fds[0].revents & POLLIN) {
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      return TerminalWait::bytes;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return TerminalWait::bytes;
    return TerminalWait::gone;  // end of file or an error: the terminal has gone away
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return TerminalWait::gone;
  return TerminalWait::bytes;
}

}  // namespace host::posix

}  // namespace keldra
