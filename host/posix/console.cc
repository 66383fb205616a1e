// The POSIX host's console: the standard streams and the error stop's key wait.
#include "host/console.hh"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "host/clock.hh"
#include "host/posix/descriptors.hh"
#include "host/signals.hh"

namespace keldra::host {

namespace {

// Here a program answers the forms that Linux programs answer; "/?" is a file name.
constexpr std::string_view usage_forms[] = {"--help"};
constexpr std::string_view version_forms[] = {"--version"};
constexpr std::string_view check_forms[] = {"--check"};
constexpr std::string_view list_forms[] = {"--list"};

}  // namespace

QuestionForms question_forms() {
  return {usage_forms, version_forms, "\n", check_forms, list_forms};
}

namespace posix {

namespace {

bool retry(Interruptible when) {
  return errno == EINTR &&
         (when == Interruptible::never || pending_interruption() == Interruption::none);
}

}  // namespace

bool write_all_fd(int fd, std::string_view bytes, Interruptible when) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && retry(when)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all_fd(int fd, std::string_view first, std::string_view second, Interruptible when) {
  while (!first.empty()) {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    ssize_t n = ::writev(fd, parts, 2);
    if (n < 0 && retry(when)) continue;
    if (n <= 0) return false;
    auto written = static_cast<std::size_t>(n);
    if (written < first.size()) {
      first.remove_prefix(written);
    } else {
      second.remove_prefix(written - first.size());
      first = {};
    }
  }
  return write_all_fd(fd, second, when);
}

termios raw_modes(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool set_modes(int fd, const termios& modes, int when) {
  int rc;
  do {
    rc = ::tcsetattr(fd, when, &modes);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace posix

void open_missing_standard_streams() {
  // One look at all three: poll marks a closed descriptor POLLNVAL, and asks nothing else.
  pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  while (::poll(standard, 3, 0) < 0) {
    if (errno != EINTR) return;
  }
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if ((standard[fd].revents & POLLNVAL) == 0) continue;
    // The lowest free descriptor is `fd` itself, since the ones below it are open.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool is_console(Standard stream) {
  return ::isatty(static_cast<int>(stream)) == 1;
}

bool write_all(Standard stream, std::string_view bytes, HostError* error) {
  errno = 0;
  bool all = posix::write_all_fd(static_cast<int>(stream), bytes);
  if (!all && error != nullptr) *error = errno;
  return all;
}

void wait_for_any_key(int pause_ms) {
  constexpr int in = STDIN_FILENO;
  catch_late_signals();
  // Without echo before the pause, so that a key typed during it never shows.
  termios saved{};
  bool have_modes = ::tcgetattr(in, &saved) == 0;
  if (have_modes) posix::set_modes(in, posix::raw_modes(saved), TCSADRAIN);
  sleep_ms(pause_ms);
  ::tcflush(in, TCIFLUSH);  // drops what was typed ahead and during the pause
  char byte = 0;
  for (;;) {
    ssize_t n = ::read(in, &byte, 1);
    if (n < 0 && errno == EINTR && pending_interruption() == Interruption::none) continue;
    break;
  }
  // One key may send several bytes (an escape sequence): take the rest of it too.
  pollfd more{in, POLLIN, 0};
  char rest[64];
  while (::poll(&more, 1, 30) > 0 && (more.revents & POLLIN) && ::read(in, rest, sizeof rest) > 0) {
  }
  if (have_modes) posix::set_modes(in, saved, TCSANOW);
}

}  // namespace keldra::host
