// The POSIX host's signals: the break, the requests to end, resizes, and fatal signals.
#include "host/signals.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/posix/signals_posix.hh"

namespace keldra::host {
namespace {

volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};

// What a fatal signal restores: fixed storage, since a handler may neither allocate nor lock.
struct FatalRestore {
  volatile std::sig_atomic_t armed = 0;
  int fd = -1;
  termios modes{};
  char undo[512] = {};
  std::size_t undo_length = 0;
};
FatalRestore fatal_restore;

void wake() {
  int saved = errno;
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(wake_pipe[1], &byte, 1);  // a full pipe already says "wake up"
    (void)ignored;
  }
  errno = saved;
}

extern "C" void note_signal(int signo) {
  pending_signal = signo;
  wake();
}

extern "C" void note_resize(int) {
  resized = 1;
  wake();
}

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

}  // namespace

void install_break_handlers() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;  // waits then wake only through EINTR
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must come back with EINTR
  action.sa_handler = note_signal;
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signo, &action, nullptr);
  action.sa_handler = note_resize;
  ::sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = restore_and_die;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
    ::sigaction(signo, &action, nullptr);
  // A reader of standard output that went away is no reason to end.
  ::signal(SIGPIPE, SIG_IGN);
}

Interruption pending_interruption() {
  int signo = pending_signal;
  if (signo == 0) return Interruption::none;
  return signo == SIGINT ? Interruption::break_key : Interruption::terminate;
}

Interruption take_interruption() {
  Interruption kind = pending_interruption();
  pending_signal = 0;
  return kind;
}

namespace posix {

int signal_wake_fd() {
  return wake_pipe[0];
}

void drain_signal_wake() {
  char buf[64];
  if (wake_pipe[0] < 0) return;
  while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

bool take_resize_signal() {
  if (!resized) return false;
  resized = 0;
  return true;
}

void publish_console_restore(int fd, const termios& modes, std::string_view undo) {
  fatal_restore.armed = 0;
  fatal_restore.fd = fd;
  fatal_restore.modes = modes;
  std::size_t length = std::min(undo.size(), sizeof fatal_restore.undo);
  std::memcpy(fatal_restore.undo, undo.data(), length);
  fatal_restore.undo_length = length;
  fatal_restore.armed = 1;
}

void withdraw_console_restore() {
  fatal_restore.armed = 0;
}

}  // namespace posix
}  // namespace keldra::host
