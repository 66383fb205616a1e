#include "host/posix/terminal_session.hh"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/signals.hh"
#include "tests/unit/support.hh"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace keldra {
namespace {

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(terminal_test, raw_mode_switches_off_echo_canonical_input_signals_and_cr_translation) {
  Pty pty;
  Terminal terminal = terminal_on(pty.slave, false);
  terminal.enter_raw_mode();
  termios now{};
  ASSERT_EQ(::tcgetattr(pty.slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(now.c_oflag & OPOST, 0u);
}

TEST(terminal_test, restore_undoes_modes_newest_first_and_is_safe_twice) {
  Pty pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  Terminal terminal = terminal_on(pty.slave, false);
  terminal.enter_raw_mode();
  terminal.switch_mode("\x1b[?2004h", "\x1b[?2004l");
  terminal.switch_mode("\x1b[>9u", "\x1b[<u");
  EXPECT_EQ(pty.sent(), "\x1b[?2004h\x1b[>9u");
  terminal.restore();
  EXPECT_EQ(pty.sent(), "\x1b[<u\x1b[?2004l");
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(same_modes(before, after));
  terminal.restore();
  EXPECT_EQ(pty.sent(), "");
}

TEST(terminal_test, a_set_up_sent_with_the_next_write_goes_out_at_its_head) {
  Pty pty;
  Terminal terminal = terminal_on(pty.slave, false);
  terminal.enter_raw_mode();
  terminal.switch_mode("\x1b[?2004h", "\x1b[?2004l", Terminal::Send::with_next_write);
  terminal.write("");
  EXPECT_EQ(pty.sent(), "");  // an empty write is no write
  terminal.write("frame");
  EXPECT_EQ(pty.sent(), "\x1b[?2004hframe");
  terminal.write("more");
  EXPECT_EQ(pty.sent(), "more");
  terminal.restore();
  EXPECT_EQ(pty.sent(), "\x1b[?2004l");
}

TEST(terminal_test, held_writes_go_out_before_the_undo_texts_at_restore) {
  Pty pty;
  Terminal terminal = terminal_on(pty.slave, false);
  terminal.enter_raw_mode();
  terminal.switch_mode("\x1b[?2004h", "\x1b[?2004l");
  EXPECT_EQ(pty.sent(), "\x1b[?2004h");
  terminal.hold_writes();
  terminal.write("\x1b[2J");
  terminal.write("\x1b[0 q");
  EXPECT_EQ(pty.sent(), "");
  terminal.restore();
  EXPECT_EQ(pty.sent(), "\x1b[2J\x1b[0 q\x1b[?2004l");
  // Held again and nothing to undo: what was held still goes out.
  terminal.hold_writes();
  terminal.write("bye");
  terminal.restore();
  EXPECT_EQ(pty.sent(), "bye");
}

TEST(terminal_test, restore_survives_a_terminal_that_went_away) {
  Pty pty;
  Terminal terminal = terminal_on(pty.slave, false);
  terminal.enter_raw_mode();
  terminal.switch_mode("", "\x1b[?25h");
  ::close(pty.master);
  pty.master = ::open("/dev/null", O_RDONLY);
  // The undo texts go into a hung-up terminal (EIO): restoring neither throws nor waits,
  // and a second restore, as the end path makes after an error stop, is as harmless.
  EXPECT_NO_THROW(terminal.restore());
  EXPECT_NO_THROW(terminal.restore());
}

// The system call a thread is blocked in, from /proc; -1 when it runs or is unknown.
long blocked_call(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

// The number /proc shows for a thread that waits in `call` on a full pipe: the call's own
// number, or under an emulator (qemu-user) the number of the host call that runs it.
template <typename Call>
long number_seen_while_waiting_in(Call call) {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK) != 0) return -1;
  char block[4096] = {};
  while (::write(ends[1], block, sizeof block) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  std::atomic<pid_t> waiting{0};
  std::thread caller([&] {
    waiting = static_cast<pid_t>(::syscall(SYS_gettid));
    call(ends[1], block, sizeof block);
  });
  // The same number on 20 looks in a row, a millisecond apart: the thread waits in the call.
  long number = -1;
  for (int tries = 0, same = 0; tries < 5000 && same < 20; ++tries) {
    long now = waiting != 0 ? blocked_call(waiting) : -1;
    same = now != -1 && now == number ? same + 1 : 0;
    number = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (::read(ends[0], block, sizeof block) > 0) {
  }
  caller.join();
  ::close(ends[0]);
  ::close(ends[1]);
  return number;
}

TEST(terminal_test, a_break_while_the_last_write_waits_does_not_cut_it) {
  // The terminal's output is stopped (as by XOFF), so the last write waits, and a break
  // interrupts it before it has written a byte: the undo texts and the modes must still
  // go out once the output goes on.
  Pty pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  Terminal terminal = terminal_on(pty.slave, false);
  terminal.enter_raw_mode();
  terminal.switch_mode("\x1b[?2004h", "\x1b[?2004l");
  terminal.switch_mode("", "\x1b[0 q\x1b[?25h");
  ASSERT_EQ(pty.sent(), "\x1b[?2004h");
  host::install_break_handlers(host::ConsoleUse::lines);
  ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0);

  const long write_call = number_seen_while_waiting_in(
      [](int fd, char* bytes, size_t size) { return ::write(fd, bytes, size); });
  const long writev_call = number_seen_while_waiting_in([](int fd, char* bytes, size_t size) {
    iovec part{bytes, size};
    return ::writev(fd, &part, 1);
  });
  ASSERT_NE(write_call, -1);
  ASSERT_NE(writev_call, -1);
  pid_t writer = static_cast<pid_t>(::syscall(SYS_gettid));
  pthread_t writer_thread = ::pthread_self();
  bool waited_in_write = false;
  std::string read_back;
  std::thread reader([&] {
    for (int tries = 0; tries < 5000 && !waited_in_write; ++tries) {
      long call = blocked_call(writer);
      waited_in_write = call == write_call || call == writev_call;
      if (!waited_in_write) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::pthread_kill(writer_thread, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::tcflow(pty.slave, TCOON);
    read_back = pty.sent();
  });
  terminal.restore();
  reader.join();
  EXPECT_TRUE(waited_in_write) << "the write never waited";
  EXPECT_EQ(host::take_interruption(), host::Interruption::break_key);
  EXPECT_EQ(read_back, "\x1b[0 q\x1b[?25h\x1b[?2004l");
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(same_modes(before, after));
}

TEST(terminal_test, size_is_what_the_terminal_reports) {
  Pty pty;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  Terminal terminal = terminal_on(pty.slave, false);
  TerminalSize size = terminal.size();
  EXPECT_EQ(size.rows, 25);
  EXPECT_EQ(size.columns, 80);
}

}  // namespace
}  // namespace keldra
