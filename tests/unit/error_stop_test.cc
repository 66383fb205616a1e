#include "shared/error_stop.hh"
#include "host/posix/signals_posix.hh"
#include "host/signals.hh"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include <string>

namespace keldra {
namespace {

TEST(error_stop_test, text_is_line_end_message_module_and_address) {
  Failure failure{message::file_not_found, {0x1100, 0x002A}};
  EXPECT_EQ(error_stop_text("BRISOLA ", failure),
            "\r\nFile not found in module BRISOLA  at address 1100:002A\r\n");
  EXPECT_EQ(error_stop_text("TARNWICK", Failure{message::illegal_function_call, {0xBEEF, 0x0F0F}}),
            "\r\nIllegal function call in module TARNWICK at address BEEF:0F0F\r\n");
}

// Runs `body` through run_program with standard output going to a pipe; returns what was written.
std::string run_captured(const std::function<void()>& body, bool* gave_back = nullptr) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  int write_end = fds[1];
  ErrorStop stop{"BRISOLA ", {}, [write_end](std::string_view text) {
                   EXPECT_EQ(::write(write_end, text.data(), text.size()),
                             static_cast<ssize_t>(text.size()));
                 }};
  if (gave_back) stop.give_back_console = [gave_back] { *gave_back = true; };
  EXPECT_EQ(run_program(stop, body), 0);
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST(error_stop_test, failure_writes_the_text_and_skips_the_key_wait_when_redirected) {
  bool gave_back = false;
  std::string out = run_captured([] { fail(message::disk_full, {0x1100, 0x0003}); }, &gave_back);
  EXPECT_EQ(out, "\r\nDisk full in module BRISOLA  at address 1100:0003\r\n");
  EXPECT_TRUE(gave_back);
}

TEST(error_stop_test, normal_and_ended_runs_write_nothing) {
  EXPECT_EQ(run_captured([] {}), "");
  bool gave_back = false;
  EXPECT_EQ(run_captured([] { throw ProgramEnded{}; }, &gave_back), "");
  EXPECT_FALSE(gave_back);  // the normal end gives the console back itself
}

TEST(error_stop_test, break_prints_break_and_terminate_prints_nothing) {
  EXPECT_EQ(run_captured([] { throw Interrupted{Interrupted::Kind::break_key}; }), "*Break*");
  EXPECT_EQ(run_captured([] { throw Interrupted{Interrupted::Kind::terminate}; }), "");
}

TEST(error_stop_test, a_caught_signal_is_taken_once_at_the_next_safe_point) {
  host::install_break_handlers(host::ConsoleUse::lines);
  EXPECT_NO_THROW(check_break());
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(break_pending());
  try {
    check_break();
    FAIL() << "no Interrupted thrown";
  } catch (const Interrupted& interrupted) {
    EXPECT_EQ(interrupted.kind, Interrupted::Kind::break_key);
  }
  EXPECT_FALSE(break_pending());
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_THROW(check_break(), Interrupted);
}

// In a child of its own, as the handlers of a full screen stay for the rest of a process;
// before the next test, as nothing in this program has waited yet.
TEST(error_stop_test, a_full_screen_holds_all_but_its_faults_until_the_first_wait) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failed = 0;
    host::install_break_handlers(host::ConsoleUse::full_screen);
    struct sigaction fault {};
    ::sigaction(SIGSEGV, nullptr, &fault);
    if (fault.sa_handler == SIG_DFL) failed |= 1;  // a fault gives the terminal back at once
    if (::raise(SIGINT) != 0 || ::raise(SIGWINCH) != 0) _exit(101);
    if (break_pending() || host::posix::take_resize_signal()) failed |= 2;  // taken too soon
    // Meanwhile a reader that went away makes the write fail instead of ending the program.
    int ends[2];
    if (::pipe(ends) != 0) _exit(100);
    ::close(ends[0]);
    if (::write(ends[1], "x", 1) != -1 || errno != EPIPE) failed |= 4;
    host::catch_late_signals();
    if (!break_pending()) failed |= 8;                     // the break, lost at the first wait
    if (!host::posix::take_resize_signal()) failed |= 16;  // the resize, lost
    ::_exit(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

// A SIGABRT from outside waits with the rest, but the program's own abort() is a fault:
// it is caught at once and gives the terminal back before the program ends by it.
TEST(error_stop_test, an_abort_during_a_full_screens_start_gives_the_terminal_back) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    host::install_break_handlers(host::ConsoleUse::full_screen);
    host::posix::publish_console_hold({ends[1], {}, {}, "undone", "", ""});
    ::abort();
  }
  ::close(ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  char bytes[16] = {};
  ssize_t n = ::read(ends[0], bytes, sizeof bytes);
  ::close(ends[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "undone");
}

// Nothing in this program waits before this test, so the rarer requests are not caught yet.
TEST(error_stop_test, a_rarer_request_to_end_waits_for_the_first_wait_and_ends_it) {
  host::install_break_handlers(host::ConsoleUse::lines);
  for (int signo : {SIGUSR1, SIGRTMIN + 3}) {
    ASSERT_EQ(::raise(signo), 0);
    EXPECT_FALSE(break_pending()) << signo << " taken before any wait";
  }
  host::catch_late_signals();
  ASSERT_TRUE(break_pending()) << "lost at the first wait";
  try {
    check_break();
    FAIL() << "no Interrupted thrown";
  } catch (const Interrupted& interrupted) {
    EXPECT_EQ(interrupted.kind, Interrupted::Kind::terminate);
  }
  // Caught from now on: one comes in at once.
  ASSERT_EQ(::raise(SIGUSR2), 0);
  EXPECT_THROW(check_break(), Interrupted);
}

}  // namespace
}  // namespace keldra
