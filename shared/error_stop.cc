#include "shared/error_stop.hh"

#include "shared/host_io.hh"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace keldra {
namespace {

volatile std::sig_atomic_t pending_signal = 0;

extern "C" void note_signal(int signo) {
  pending_signal = signo;
}

bool interactive(const ErrorStop& stop) {
  return ::isatty(stop.in_fd) && ::isatty(stop.out_fd);
}

// "Hit any key to return to system": a fixed pause, typed-ahead keys dropped,
// one key read without echo, the terminal's modes as they were, CR LF.
void wait_for_key(const ErrorStop& stop) {
  write_all(stop.out_fd, "\r\nHit any key to return to system");
  ::usleep(400'000);
  termios saved{};
  bool have_modes = ::tcgetattr(stop.in_fd, &saved) == 0;
  if (have_modes) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(stop.in_fd, TCSAFLUSH, &raw);  // TCSAFLUSH drops what was typed ahead
  }
  ::tcflush(stop.in_fd, TCIFLUSH);
  char byte = 0;
  for (;;) {
    ssize_t n = ::read(stop.in_fd, &byte, 1);
    if (n < 0 && errno == EINTR && !pending_signal) continue;
    break;
  }
  // One key may send several bytes (an escape sequence): take the rest of it too.
  pollfd more{stop.in_fd, POLLIN, 0};
  char rest[64];
  while (::poll(&more, 1, 30) > 0 && (more.revents & POLLIN) &&
         ::read(stop.in_fd, rest, sizeof rest) > 0) {
  }
  if (have_modes) ::tcsetattr(stop.in_fd, TCSANOW, &saved);
  write_all(stop.out_fd, "\r\n");
}

char hex_digit(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

void append_hex4(std::string& out, std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4)
    out += hex_digit(static_cast<unsigned>(value >> shift));
}

}  // namespace

std::string error_stop_text(std::string_view program, const Failure& failure) {
  std::string text = "\r\n";
  text += failure.message;
  text += " in module ";
  text += program;
  text += " at address ";
  append_hex4(text, failure.where.segment);
  text += ':';
  append_hex4(text, failure.where.offset);
  text += "\r\n";
  return text;
}

int run_program(ErrorStop& stop, const std::function<void()>& body) {
  bool wait = false;
  auto report = [&stop](std::string_view text) {
    if (stop.before_report) stop.before_report();
    write_all(stop.out_fd, text);
  };
  try {
    body();
  } catch (const ProgramEnded&) {
    return 0;
  } catch (const Failure& failure) {
    report(error_stop_text(stop.program, failure));
    wait = interactive(stop);
  } catch (const Interrupted& interrupted) {
    if (interrupted.kind == Interrupted::Kind::break_key) {
      report("*Break*\r\n");
      wait = interactive(stop);
    }
  }
  // Files were closed while the stack unwound; what was written to them stays.
  if (wait) {
    pending_signal = 0;
    wait_for_key(stop);
  }
  if (stop.give_back_console) stop.give_back_console();
  return 0;
}

void install_break_handlers() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must come back with EINTR
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

bool break_pending() {
  return pending_signal != 0;
}

void check_break() {
  int signo = pending_signal;
  if (signo == 0) return;
  pending_signal = 0;
  throw Interrupted{signo == SIGINT ? Interrupted::Kind::break_key : Interrupted::Kind::terminate};
}

}  // namespace keldra
