/*
 * Puts a terminal into raw mode, keeps an undo text for each further mode change, and gives it all
 * back in restore(), which the destructor also runs. A fatal signal cannot reach the object, so
 * the saved modes and undo texts are also copied into one process-wide record that the handler
 * reads. The record is filled only once raw mode is on; undo texts kept before that enter it with
 * enter_raw_mode().
 */
#include "picker/terminal.hh"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "shared/failure.hh"
#include "shared/host_io.hh"

namespace keldra {
namespace {

constexpr Location open_site{segment::screen, 0x0001};

// What a fatal signal restores: kept in fixed storage, since a signal handler may
// neither allocate nor take locks. Only the newest raw-mode terminal is covered.
struct FatalRestore {
  // Zero while the other fields are rewritten, so that the handler skips a half-filled record.
  volatile std::sig_atomic_t armed = 0;
  int fd = -1;
  termios modes{};
  char undo[512] = {};
  std::size_t undo_length = 0;
};
FatalRestore fatal_restore;

volatile std::sig_atomic_t resized = 0;

extern "C" void note_resize(int) {
  resized = 1;
}

// The raised signal stays blocked until this handler returns; its default action then ends the
// process, so the parent sees the real signal.
extern "C" void restore_and_die(int signo) {
  if (fatal_restore.armed) {
    fatal_restore.armed = 0;
    ssize_t ignored = ::write(fatal_restore.fd, fatal_restore.undo, fatal_restore.undo_length);
    (void)ignored;
    ::tcsetattr(fatal_restore.fd, TCSANOW, &fatal_restore.modes);
  }
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = note_resize;
  ::sigaction(SIGWINCH, &action, nullptr);  // no SA_RESTART: a waiting poll wakes up
  action.sa_handler = restore_and_die;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
    ::sigaction(signo, &action, nullptr);
}

}  // namespace

Terminal Terminal::open_controlling() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail(message::device_unavailable, open_site);
  return Terminal(fd, true);
}

Terminal::Terminal(int fd, bool owns) : fd_(fd), owns_(owns) {
  install_signal_handlers();
}

Terminal::Terminal(Terminal&& other) noexcept
    : fd_(other.fd_),
      owns_(other.owns_),
      raw_(other.raw_),
      saved_(other.saved_),
      undo_(std::move(other.undo_)) {
  // With no descriptor left, the moved-from object's destructor neither restores nor closes
  // anything.
  other.fd_ = -1;
  other.owns_ = false;
  other.raw_ = false;
  other.undo_.clear();
  if (raw_) publish_for_fatal_signals();
}

Terminal::~Terminal() {
  restore();
  if (owns_ && fd_ >= 0) ::close(fd_);  // never retried on EINTR: the descriptor is gone either way
}

void Terminal::enter_raw_mode() {
  // A second call must not read the modes again: it would save the raw ones as those to put back.
  if (raw_ || ::tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) return;
  raw_ = true;
  publish_for_fatal_signals();
}

void Terminal::switch_mode(std::string_view set_up, std::string_view undo) {
  write(set_up);
  undo_.emplace_back(undo);
  publish_for_fatal_signals();
}

void Terminal::write(std::string_view bytes) {
  // A terminal that has gone away takes nothing; there is no one left to tell.
  if (fd_ >= 0) write_all(fd_, bytes);
}

TerminalSize Terminal::size() const {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

bool Terminal::take_resize() {
  if (!resized) return false;
  // Several size changes between two calls count as one.
  resized = 0;
  return true;
}

void Terminal::restore() {
  if (fd_ < 0) return;
  // A record that belongs to another terminal stays armed.
  if (fatal_restore.fd == fd_) fatal_restore.armed = 0;
  std::string undo;
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) undo += *it;
  undo_.clear();
  write(undo);
  // TCSADRAIN holds the mode change back until the undo bytes have gone out.
  if (raw_) {
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
    raw_ = false;
  }
}

void Terminal::publish_for_fatal_signals() {
  if (!raw_) return;
  fatal_restore.armed = 0;
  fatal_restore.fd = fd_;
  fatal_restore.modes = saved_;
  std::size_t length = 0;
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    // An undo text goes in whole or not at all, so no escape sequence is cut. With 500 bytes
    // taken, a 20-byte text would make 520, over 512: it and all older ones are left out.
    if (length + it->size() > sizeof fatal_restore.undo) break;
    std::memcpy(fatal_restore.undo + length, it->data(), it->size());
    length += it->size();
  }
  fatal_restore.undo_length = length;
  fatal_restore.armed = 1;
}

}  // namespace keldra
