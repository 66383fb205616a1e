#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/unit/support.hh"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.hh"
#include "console/key_traps.hh"
#include "console_io/posix/key_input.hh"
#include "console_io/screen_output.hh"
#include "host/clock.hh"
#include "host/posix/terminal_session.hh"

namespace keldra {
namespace {

struct DetectCase {
  const char* name;
  std::string reply;
  KeyboardMode mode;
};

TEST(key_terminal_test, detection_takes_a_flags_reply_before_the_attributes_reply_as_kitty) {
  const std::vector<DetectCase> cases = {
      {"kitty", "\x1b[?0u\x1b[?62;c", KeyboardMode::kitty},
      {"kitty with flags already pushed", "\x1b[?9u\x1b[?62;c", KeyboardMode::kitty},
      {"xterm", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", KeyboardMode::legacy},
      {"tmux", "\x1b[?1;2c", KeyboardMode::legacy},
      {"a flags reply after the attributes reply", "\x1b[?1;2c\x1b[?0u", KeyboardMode::legacy},
      {"typing around the replies", "\t\x1b[A\x1b[?0u\r\x1b[?62;c", KeyboardMode::kitty},
      {"no reply at all", "", KeyboardMode::legacy},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers as the key source reads them: decoded among the keys, in pieces.
    KeyStream stream(KeyboardMode::legacy);
    QueryAnswers answers;
    for (char byte : c.reply)
      stream.feed(std::string_view(&byte, 1), [&](const Decoded& item) { answers.take(item); });
    EXPECT_EQ(answers.mode(), c.mode);
  }
}

// The terminal key source on a pty, with traps that log which handler ran. With
// `settle`, the reply is typed once the traps are armed (what came before is dropped) and
// the first waits send the query and read it; without, no wait has run yet. `early` is
// typed after the key source is installed, before the first trap is armed.
struct Session {
  Pty pty;
  Terminal terminal = terminal_on(pty.slave, false);
  TerminalKeySource source;
  KeyTraps traps;
  std::vector<int> fired;

  explicit Session(std::string_view reply, bool settle = true, int detect_ms = 200,
                   std::string_view early = {})
      : source(terminal, {25, detect_ms}) {
    terminal.enter_raw_mode();
    start_key_traps(traps, source);
    if (!early.empty()) {
      pty.type(early);
      pollfd typed{pty.slave, POLLIN, 0};
      EXPECT_EQ(::poll(&typed, 1, 5000), 1);  // the bytes have reached the program's side
    }
    define_trap_key(traps, 15, std::string{'\0', '\x0f'});
    define_trap_key(traps, 17, std::string{'\0', '\x1c'});
    define_trap_key(traps, 20, std::string{'\0', '\x01'});
    for (int trap : {11, 12, 15, 17, 20}) {
      arm_trap(traps, trap);
      bind_trap_handler(traps, trap, [this, trap] {
        fired.push_back(trap);
        return_from_handler(traps);
      });
    }
    if (!settle) return;
    pty.type(reply);
    while (!source.decided()) {
      poll_traps(traps);
      wait_for_keys(traps);
    }
  }

  // The picker's wait loop until `count` handlers have run.
  void run_until(std::size_t count) {
    while (fired.size() < count) {
      poll_traps(traps);
      if (fired.size() < count) wait_for_keys(traps);
    }
  }
};

TEST(key_terminal_test, keys_before_the_answer_are_read_with_the_legacy_tables) {
  struct Case {
    const char* name;
    std::string answer;
    std::string pushed;       // what the answer brings: the push and the second query
    std::string before_push;  // keypad 8 as the terminal sent it before it took the push
    std::string second;       // the answer to the second query
    std::string up;           // keypad 8 as the terminal sends it from then on
    KeyboardMode mode;
  };
  const std::vector<Case> cases = {
      {"kitty", "\x1b[?0u\x1b[?62;c", "\x1b[>9u\x1b[c", "\x1b[A", "\x1b[?62;c", "\x1b[57419u",
       KeyboardMode::kitty},
      {"legacy", "\x1b[?1;2c", "", "\x1b[A", "", "\x1bOA", KeyboardMode::legacy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s("", false, 300);
    // Nothing goes out before the first wait: paste on waits to share the next write.
    EXPECT_EQ(s.pty.sent(), "");
    int flushes = 0;
    s.pty.type("\t");
    while (s.fired.empty()) {
      poll_traps(s.traps);
      if (s.fired.empty()) wait_for_keys(s.traps, [&] { ++flushes; });
    }
    // The wait flushed, then asked; the Tab came before any answer.
    EXPECT_EQ(flushes, 1);
    EXPECT_FALSE(s.source.decided());
    EXPECT_EQ(s.source.mode(), KeyboardMode::legacy);
    EXPECT_EQ(s.pty.sent(), "\x1b[?2004h\x1b[?u\x1b[c");  // nothing else was written first
    s.pty.type(c.answer + c.before_push);
    s.run_until(2);
    EXPECT_EQ(s.source.mode(), c.mode);
    EXPECT_EQ(s.source.decided(), c.second.empty());
    EXPECT_EQ(s.pty.sent(), c.pushed);
    s.pty.type(c.second + c.up);
    s.run_until(3);
    EXPECT_TRUE(s.source.decided());
    EXPECT_EQ(s.fired, (std::vector<int>{15, 11, 11}));
  }
}

TEST(key_terminal_test, a_terminal_that_never_answers_is_legacy_once_the_answer_time_is_over) {
  Session s("", false, 300);
  std::int64_t asked = 0;
  while (!s.source.decided()) {
    poll_traps(s.traps);
    wait_for_keys(s.traps, [&] { asked = host::monotonic_ms(); });
  }
  EXPECT_GE(host::monotonic_ms() - asked, 300);
  EXPECT_EQ(s.source.mode(), KeyboardMode::legacy);
  // A late reply is no key; the legacy keys after it are.
  s.pty.type("\x1b[?0u\x1b[?62;c\x1b[A");
  s.run_until(1);
  EXPECT_EQ(s.fired, std::vector<int>{11});
  EXPECT_EQ(s.pty.sent(), "\x1b[?2004h\x1b[?u\x1b[c");
}

TEST(key_terminal_test, the_end_takes_in_an_answer_still_on_its_way) {
  Session s("", false, 300);
  s.pty.type("\t");
  s.run_until(1);
  ASSERT_FALSE(s.source.decided());
  s.pty.type("\x1b[?0u\x1b[?62;c");
  EXPECT_THROW(end_program(s.traps, [&] { s.terminal.restore(); }), ProgramEnded);
  // Nothing is left for the next reader of the terminal, and nothing was pushed.
  pollfd p{s.pty.slave, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  EXPECT_EQ(s.pty.sent(), "\x1b[?2004h\x1b[?u\x1b[c\x1b[?2004l");
}

// One kind of terminal: its answers, what it is sent at the start, the keys it sends (each
// step typed, then the traps run until so many have fired), the traps that fire, how the
// run ends and what the terminal is sent then.
struct KindCase {
  const char* name;
  std::string reply;
  KeyboardMode mode;
  std::string sent_first;
  std::vector<std::pair<std::string, std::size_t>> steps;
  std::vector<int> fired;
  bool by_end_program;  // else the key source is removed and the terminal restored
  std::string sent_last;
};

TEST(key_terminal_test, each_kind_of_terminal_reaches_the_traps_with_its_own_keys) {
  const std::vector<KindCase> cases = {
      // Both answers at once: the second one, to the query sent with the push, as well.
      // Separate cursor up and Tab with Num Lock are taken by no trap; keypad 8 with
      // Num Lock is trap 11. The flags are pushed, and popped at the end.
      {"kitty",
       "\x1b[?0u\x1b[?62;c\x1b[?62;c",
       KeyboardMode::kitty,
       "\x1b[?2004h\x1b[?u\x1b[c\x1b[>9u\x1b[c",
       {{"\x1b[A\x1b[9;129u\x1b[57407;129u", 1}, {"\x1b[57417u\x1b[9u\x1b[13u", 4}},
       {11, 12, 15, 17},
       true,
       "\x1b[<u\x1b[?2004l"},
      // A paste holding Tab and CR marks nothing; the late reply is no key; a lone Esc is
      // the Esc key once the escape timer has run out.
      {"legacy",
       "\x1b[?1;2c",
       KeyboardMode::legacy,
       "\x1b[?2004h\x1b[?u\x1b[c",
       {{"\x1b[200~\t\r\x1b[201~\x1b[?0u\x1b[A", 1}, {"\x1b", 2}, {"\x1bOD\t\r", 5}},
       {11, 20, 12, 15, 17},
       false,
       "\x1b[?2004l"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.reply);
    EXPECT_EQ(s.source.mode(), c.mode);
    EXPECT_EQ(s.pty.sent(), c.sent_first);
    for (const auto& [bytes, count] : c.steps) {
      s.pty.type(bytes);
      s.run_until(count);
    }
    EXPECT_EQ(s.fired, c.fired);
    if (c.by_end_program) {
      int gave_back = 0;
      EXPECT_THROW(end_program(s.traps,
                               [&] {
                                 ++gave_back;
                                 s.terminal.restore();
                               }),
                   ProgramEnded);
      EXPECT_EQ(gave_back, 1);
    } else {
      s.source.remove();
      s.terminal.restore();
    }
    EXPECT_EQ(s.pty.sent(), c.sent_last);
  }
}

TEST(key_terminal_test, keys_typed_before_the_traps_are_armed_count_for_none) {
  // Tab, cursor up and Enter would fire traps 15, 11 and 17; cursor left fires 12.
  Session s("\x1b[?1;2c", true, 200, "\t\x1b[A\r");
  s.pty.type("\x1bOD");
  s.run_until(1);
  EXPECT_EQ(s.fired, std::vector<int>{12});
}

TEST(key_terminal_test, the_wait_ends_the_run_when_the_terminal_goes_away) {
  Session s("\x1b[?1;2c");
  ::close(s.pty.master);
  s.pty.master = -1;
  EXPECT_THROW(
      {
        for (;;) {
          poll_traps(s.traps);
          wait_for_keys(s.traps);
        }
      },
      Interrupted);
}

// True when `bytes` place the cursor absolutely (CUP) before any byte that writes a cell or
// moves the cursor relatively; the other control sequences before it change neither.
bool placed_absolutely_first(std::string_view bytes) {
  while (bytes.size() >= 3 && bytes.substr(0, 2) == "\x1b[") {
    std::size_t end = bytes.find_first_of("ABCDEFGHJKdfhlmqsu", 2);
    if (end == std::string_view::npos) return false;
    if (bytes[end] == 'H' || bytes[end] == 'f') return true;
    if (std::string_view("ABCDEFGd").find(bytes[end]) != std::string_view::npos) return false;
    bytes.remove_prefix(end + 1);
  }
  return false;
}

// st takes CSI ? u for "restore the cursor" and moves it to the top left (or to where the
// shell saved it): after each query the next flush places the cursor absolutely, whatever
// the terminal did with the query, also when no cell changed.
TEST(key_terminal_test, the_flush_after_each_query_places_the_cursor_absolutely) {
  struct Case {
    const char* name;
    std::string answers;  // kitty's include the answer to the query sent with the push
  };
  const std::vector<Case> cases = {
      {"legacy", "\x1b[?6c"},
      {"kitty", "\x1b[?0u\x1b[?62;c\x1b[?62;c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s("", false, 300);
    std::unique_ptr<ScreenOutput> display = screen_output(s.terminal);
    Screen screen = make_screen();
    clear_screen(screen);
    print_text(screen, "menu", true);
    place_cursor(screen, 2, 3, 1, 4, 5);
    std::string sent;
    bool typed = false;
    // The wait loop until the mode is decided, then once more with a key, as the picker's is.
    auto flush = [&] {
      display->flush(screen);
      s.pty.type(typed ? "\t" : c.answers);
      typed = true;
    };
    while (!s.source.decided()) {
      wait_for_keys(s.traps, flush);
      sent += s.pty.sent();
    }
    s.run_until(0);
    wait_for_keys(s.traps, flush);
    sent += s.pty.sent();
    ASSERT_EQ(s.source.decided(), true);
    std::size_t last_query = sent.rfind("\x1b[c");
    ASSERT_NE(last_query, std::string::npos) << testing::PrintToString(sent);
    EXPECT_TRUE(placed_absolutely_first(std::string_view(sent).substr(last_query + 3)))
        << testing::PrintToString(sent);
  }
}

TEST(key_terminal_test, the_wait_runs_the_flush_hook_before_it_blocks) {
  Session s("\x1b[?1;2c");
  int flushes = 0;
  // The key is typed by the hook itself: the wait wakes for it only if the hook ran first.
  while (s.fired.empty()) {
    poll_traps(s.traps);
    if (s.fired.empty()) {
      wait_for_keys(s.traps, [&] {
        if (flushes++ == 0) s.pty.type("\t");
      });
    }
  }
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(s.fired, std::vector<int>{15});
}

}  // namespace
}  // namespace keldra
