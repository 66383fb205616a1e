// The POSIX host's signals: the break, the requests to end, resizes, job control and fatal
// signals.
#include "host/signals.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/console.hh"
#include "host/posix/descriptors.hh"
#include "host/posix/signals_posix.hh"

namespace keldra::host {
namespace {

volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};
// The signal mask the program was started with, and whether the late signals are caught.
sigset_t started_mask;
bool mask_known = false;
bool late_caught = false;
// A full screen's break, usual requests to end, job control and resizes caught before the
// late step (catch_before_opening).
bool usual_caught = false;
// The console use of the last install: which handlers the late step still has to set.
ConsoleUse console_use = ConsoleUse::lines;
// The blocks a full screen reads with its rarer signals held, before the late step; each
// a read of a local disk or of memory, so that a signal waits no longer than all of them.
constexpr int held_reads_most = 16;
int held_reads = 0;

// The named temporary file that a fatal signal removes, while `doomed_armed` is set.
char doomed[4096] = {};
volatile std::sig_atomic_t doomed_armed = 0;
bool fatal_caught = false;

// Signals whose default action ends the process and that no fault of the program raises.
// The usual ones are requests to end from the start. The rarer ones (the real-time signals
// too) wait, blocked, until the program first may wait (catch_late_signals; the picker's
// long library read comes there too), and only from then on are they requests to end: a
// run that never waits, brisola's on a plain file, holds them to its end and finishes, as
// their forty handlers would cost every start forty system calls.
constexpr int usual_ending_signals[] = {SIGTERM, SIGHUP};
constexpr int late_ending_signals[] = {SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,
                                       SIGXCPU, SIGPWR,  SIGSTKFLT, SIGIO};
// Signals of a fault (or of a request for a core dump): the console is given back, then
// the signal ends the process as it would have. The program's own faults and abort() come
// whether blocked or not, so their handlers are in place from the start; SIGQUIT can wait.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The console the program holds, in fixed storage, since a handler may neither allocate
// nor lock: what gives it back (on a fatal signal, when the job is stopped) and what takes
// it again (when the job continues).
struct ConsoleHold {
  volatile std::sig_atomic_t armed = 0;
  // Given back for a stop and not yet taken again.
  volatile std::sig_atomic_t given_back = 0;
  int fd = -1;
  termios found{};
  termios raw{};
  char undo[512] = {};
  std::size_t undo_length = 0;
  char set_up[512] = {};
  std::size_t set_up_length = 0;
  char stop[64] = {};
  std::size_t stop_length = 0;
};
ConsoleHold hold;

void wake() {
  int saved = errno;
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(wake_pipe[1], &byte, 1);  // a full pipe already says "wake up"
    (void)ignored;
  }
  errno = saved;
}

// Writes all of it, as a handler may: no retry after a signal, no allocation.
void send(const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(hold.fd, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// The terminal as the program found it: the undo texts newest first, then its modes.
void give_back() {
  send(hold.undo, hold.undo_length);
  posix::set_modes(hold.fd, hold.found, TCSADRAIN);
}

// The terminal taken again after a stop: its raw modes, the set-up texts, and a repaint
// of the whole screen at the next flush.
void take_again() {
  if (!hold.armed) return;
  if (::tcgetpgrp(hold.fd) != ::getpgrp()) {
    // Sent on in the background (bg): the terminal stays the shell's, and the job stops
    // again, as a read of the terminal would stop it, until fg brings it to the front
    // with another SIGCONT. Sent on to end (the shell's kill %1), it ends without it.
    // raise fails only for a bad signal number.
    if (pending_signal == 0) (void)::raise(SIGTTIN);
    return;
  }
  // After SIGSTOP nothing was given back: undo first, so the set-up is not sent twice.
  if (!hold.given_back) send(hold.undo, hold.undo_length);
  posix::set_modes(hold.fd, hold.raw, TCSANOW);
  send(hold.set_up, hold.set_up_length);
  hold.given_back = 0;
  continued = 1;
  wake();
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
  if (doomed_armed) ::unlink(doomed);
  if (hold.armed && !hold.given_back) {
    hold.armed = 0;
    give_back();
  }
  // Both fail only for a bad signal number, and a handler has no one to tell.
  (void)::signal(signo, SIG_DFL);
  (void)::raise(signo);
}

// A stop asked from outside (kill -TSTP; the keyboard's Ctrl-Z is a plain key in raw mode):
// the terminal goes back to the shell as found, the cursor below the menu, then the job
// stops. It goes on in continue_job.
extern "C" void stop_job(int) {
  int saved = errno;
  if (hold.armed && !hold.given_back) {
    send(hold.stop, hold.stop_length);
    give_back();
    hold.given_back = 1;
  }
  struct sigaction mine {};
  struct sigaction stop_now {};
  stop_now.sa_handler = SIG_DFL;
  sigemptyset(&stop_now.sa_mask);
  ::sigaction(SIGTSTP, &stop_now, &mine);
  sigset_t tstp;
  sigset_t before;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, &before);
  (void)::raise(SIGTSTP);  // stops here until SIGCONT; fails only for a bad number
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  // The SIGCONT that ended the stop waits, blocked, for the end of this handler. Without
  // one the job never stopped (an orphaned process group ignores SIGTSTP): go on now.
  sigset_t waiting;
  if (::sigpending(&waiting) == 0 && !sigismember(&waiting, SIGCONT)) take_again();
  errno = saved;
}

// The job goes on (fg, kill -CONT, also after an uncatchable SIGSTOP): the terminal is
// taken again and the whole screen repainted.
extern "C" void continue_job(int) {
  int saved = errno;
  take_again();
  errno = saved;
}

// Catches `signo` with `handler`, unless the program was started with it ignored (a
// background job, nohup): that stays ignored. One call sets the handler and reports
// the action found; an ignored one is put back at once. Signals are blocked meanwhile
// (see install_break_handlers), and setting SIG_IGN drops one that came in between, so
// a signal the program was started ignoring is never taken.
void catch_signal(int signo, void (*handler)(int), int flags = 0, bool keep_ignored = true) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a blocked read must come back with EINTR
  action.sa_handler = handler;
  if (handler == stop_job) sigaddset(&action.sa_mask, SIGCONT);  // goes on after the stop
  struct sigaction found {};
  if (::sigaction(signo, &action, &found) != 0) return;
  if (keep_ignored && found.sa_handler == SIG_IGN) ::sigaction(signo, &found, nullptr);
}

void copy_into(char* to, std::size_t room, std::size_t& length, std::string_view bytes) {
  length = std::min(bytes.size(), room);
  std::memcpy(to, bytes.data(), length);
}

// What a full screen does with its signals apart from the faults: resizes are noted, the
// console is given back around a stop of the job, and SIGQUIT gives it back and ends.
void catch_full_screen_signals() {
  catch_signal(SIGWINCH, note_resize);
  catch_signal(SIGTSTP, stop_job);
  catch_signal(SIGCONT, continue_job, 0, false);
  // An ignored SIGQUIT (a background job) stays ignored.
  catch_signal(SIGQUIT, restore_and_die, static_cast<int>(SA_RESETHAND));
}

// The break and the usual requests to end.
void catch_usual_signals() {
  catch_signal(SIGINT, note_signal);
  for (int signo : usual_ending_signals) catch_signal(signo, note_signal);
}

// A reader of standard output that went away is no reason to end, and a file-size limit
// makes the write fail (EFBIG: "Disk full") instead of ending the program. Until the late
// step both signals wait blocked, which makes the write fail the same way.
void ignore_write_signals() {
  // signal fails only for a bad signal number.
  (void)::signal(SIGPIPE, SIG_IGN);
  (void)::signal(SIGXFSZ, SIG_IGN);
}

// What the late step catches besides the rarer requests to end: for a full screen all the
// rest, with lines the write signals.
void catch_held_signals(ConsoleUse use) {
  if (use == ConsoleUse::full_screen) {
    catch_full_screen_signals();
    catch_usual_signals();
  }
  ignore_write_signals();
}

// The signals that wait, blocked, for the late step (see catch_late_signals).
void add_late_signals(sigset_t& set, ConsoleUse use) {
  for (int signo : late_ending_signals) sigaddset(&set, signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&set, signo);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  if (use != ConsoleUse::full_screen) return;
  // A full screen is drawn before anything can wait: until then the break, the requests
  // to end, job control and resizes wait too, and they all come at the first wait.
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGQUIT})
    sigaddset(&set, signo);
}

}  // namespace

void install_break_handlers(ConsoleUse use) {
  // Every signal that can be blocked waits while the handlers go in; the faults of the
  // program itself are not blocked (they would end it at once). A full screen at its
  // start catches its faults only: then one request blocks what waits for the late step,
  // and SIGABRT with it, which then waits too (abort() unblocks it for itself).
  bool faults_only = use == ConsoleUse::full_screen && !late_caught;
  sigset_t blocked;
  if (faults_only) {
    sigemptyset(&blocked);
    add_late_signals(blocked, use);
    sigaddset(&blocked, SIGABRT);
  } else {
    sigfillset(&blocked);
    for (int signo : fault_signals) {
      if (signo != SIGABRT) sigdelset(&blocked, signo);
    }
  }
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &blocked, &before);
  // Installed again (tests do), the mask found then holds the late signals blocked.
  if (!mask_known) started_mask = before;
  mask_known = true;
  console_use = use;
  if (use == ConsoleUse::full_screen) {
    // A fault is never ignored (an ignored SIGABRT stays so).
    for (int signo : fault_signals)
      catch_signal(signo, restore_and_die, static_cast<int>(SA_RESETHAND), signo == SIGABRT);
  } else {
    catch_usual_signals();
  }
  if (!faults_only) {
    sigset_t late = started_mask;
    if (late_caught) {
      catch_held_signals(use);
    } else {
      add_late_signals(late, use);
    }
    ::sigprocmask(SIG_SETMASK, &late, nullptr);
  }
  // Only now is anything opened: what stands in for closed standard streams, before
  // anything else can take their place.
  open_missing_standard_streams();
}

void catch_late_signals() {
  if (late_caught) return;
  late_caught = true;
  if (usual_caught) {
    ignore_write_signals();
  } else {
    catch_held_signals(console_use);
  }
  for (int signo : late_ending_signals) catch_signal(signo, note_signal);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) catch_signal(signo, note_signal);
  // One that came meanwhile is taken now, by its handler.
  ::sigprocmask(SIG_SETMASK, &started_mask, nullptr);
}

void catch_before_opening() {
  if (console_use != ConsoleUse::full_screen || late_caught || usual_caught) return;
  // The break, the usual requests to end, job control and resizes: the handlers that the
  // late step would set anyway, only sooner. The forty rarer requests to end wait for the
  // late step still, so that the menu goes out no later than before.
  usual_caught = true;
  catch_full_screen_signals();
  catch_usual_signals();
  sigset_t still = started_mask;
  add_late_signals(still, ConsoleUse::lines);
  // One that came meanwhile is taken now, by its handler.
  ::sigprocmask(SIG_SETMASK, &still, nullptr);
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
  // Made at the first wait, so that a program that never waits never makes it.
  if (wake_pipe[0] < 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;  // waits wake only by EINTR
    wake_pipe[0] = ends[0];
    wake_pipe[1] = ends[1];
    // A signal caught before the pipe was there wrote nothing: it wakes the first wait.
    if (pending_signal != 0 || resized != 0 || continued != 0) wake();
  }
  catch_late_signals();
  return wake_pipe[0];
}

void drain_signal_wake() {
  char buf[64];
  if (wake_pipe[0] < 0) return;
  while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

bool held_read_needs_catching(const std::function<bool()>& may_wait) {
  if (late_caught || console_use != ConsoleUse::full_screen) return false;
  if (held_reads == held_reads_most) return true;
  if (held_reads++ == 0 && may_wait()) return true;
  return false;
}

void remove_on_fatal_signal(std::string_view path) {
  doomed_armed = 0;
  // A path too long for the storage stays after such a signal, as after SIGKILL.
  if (path.size() >= sizeof doomed) return;
  std::memcpy(doomed, path.data(), path.size());
  doomed[path.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  doomed_armed = 1;
  if (fatal_caught) return;
  fatal_caught = true;
  // A full screen catches these from its start (SIGQUIT with the late ones, before it
  // writes); lines leave them to their usual actions until now.
  if (console_use == ConsoleUse::full_screen) return;
  for (int signo : fault_signals)
    catch_signal(signo, restore_and_die, static_cast<int>(SA_RESETHAND), signo == SIGABRT);
  catch_signal(SIGQUIT, restore_and_die, static_cast<int>(SA_RESETHAND));
}

void keep_on_fatal_signal() {
  doomed_armed = 0;
}

bool take_resize_signal() {
  if (!resized) return false;
  resized = 0;
  return true;
}

bool take_continue_signal() {
  if (!continued) return false;
  continued = 0;
  return true;
}

void publish_console_hold(const ConsoleTexts& console) {
  hold.armed = 0;
  hold.fd = console.fd;
  hold.found = console.found;
  hold.raw = console.raw;
  copy_into(hold.undo, sizeof hold.undo, hold.undo_length, console.undo);
  copy_into(hold.set_up, sizeof hold.set_up, hold.set_up_length, console.set_up);
  copy_into(hold.stop, sizeof hold.stop, hold.stop_length, console.on_stop);
  hold.armed = 1;
}

void withdraw_console_hold() {
  hold.armed = 0;
}

bool console_given_back() {
  return hold.given_back != 0;
}

}  // namespace posix
}  // namespace keldra::host
