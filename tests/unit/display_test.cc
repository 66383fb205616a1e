#include "console/display.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_emulator.hh"

namespace keldra {
namespace {

using testing_support::RenderEmulator;

// Records each write as one entry; the size and the resize flag are set by the test.
struct RecordingPort : DisplayPort {
  std::vector<std::string> writes;
  TerminalSize terminal_size{25, 80};
  bool resized = false;
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  TerminalSize size() override { return terminal_size; }
  bool take_resize() override { return std::exchange(resized, false); }
};

// The bytes written by one flush: one write, or nothing.
std::string flushed(Display& display, RecordingPort& port, const Screen& screen) {
  std::size_t before = port.writes.size();
  display.flush(screen);
  EXPECT_LE(port.writes.size(), before + 1) << "more than one write in a flush";
  return port.writes.size() > before ? port.writes.back() : std::string();
}

struct display_test : testing::Test {
  RecordingPort port;
  Display display{port};
  Screen screen = make_screen();
};

TEST_F(display_test, the_first_flush_clears_the_whole_terminal_and_hides_the_cursor) {
  clear_screen(screen);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[0m\x1b[H\x1b[2J\x1b[?25l");
  EXPECT_EQ(flushed(display, port, screen), "");
  EXPECT_EQ(port.writes.size(), 1u);
}

TEST_F(display_test, each_flush_sends_what_changed_since_the_last) {
  struct Step {
    const char* name;
    void (*operation)(Screen&);
    std::string want;
  };
  const std::vector<Step> steps = {
      {"clearing", [](Screen& s) { clear_screen(s); }, "\x1b[0m\x1b[H\x1b[2J\x1b[?25l"},
      {"nothing", [](Screen&) {}, ""},
      {"a text with a line end", [](Screen& s) { print_text(s, "Hi", true); }, "Hi\r\n"},
      {"a placement", [](Screen& s) { place_cursor(s, 2, 3); }, "  "},
      {"the wait loop's first placement", [](Screen& s) { place_cursor(s, 2, 3, 1, 4, 5); },
       "\x1b[3 q\x1b[?25h"},
      {"the wait loop moving down", [](Screen& s) { place_cursor(s, 3, 3, 1, 4, 5); }, "\n"},
      {"the wait loop again in place", [](Screen& s) { place_cursor(s, 3, 3, 1, 4, 5); }, ""},
      {"a marker",
       [](Screen& s) {
         place_cursor(s, 3, 2);
         print_text(s, char_from_code(26), false);
         place_cursor(s, 3, 3, 1, 4, 5);
       },
       "\b\xe2\x86\x92"},
      {"a bell", [](Screen& s) { print_text(s, "\a", false); }, "\a"},
      {"clearing at the end", [](Screen& s) { clear_screen(s); }, "\x1b[0m\x1b[H\x1b[2J"},
      {"restoring the terminal's cursor", [](Screen& s) { restore_screen(s); }, "\x1b[0 q"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.operation(screen);
    EXPECT_EQ(flushed(display, port, screen), step.want);
  }
}

TEST_F(display_test, restore_shows_a_hidden_cursor_in_the_terminal_own_style) {
  clear_screen(screen);
  display.flush(screen);
  restore_screen(screen);
  // The terminal's style was never changed, so only the visibility goes out.
  EXPECT_EQ(flushed(display, port, screen), "\x1b[?25h");
  place_cursor(screen, {}, {}, 1, 0, 7);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[1 q");
  place_cursor(screen, {}, {}, 0);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[?25l");
  restore_screen(screen);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[0 q\x1b[?25h");
}

TEST_F(display_test, a_small_terminal_shows_a_notice_until_it_is_big_enough) {
  port.terminal_size = {20, 60};
  clear_screen(screen);
  print_text(screen, "menu", true);
  EXPECT_EQ(flushed(display, port, screen),
            "\x1b[0m\x1b[H\x1b[2J" + small_terminal_notice({20, 60}) + "\x1b[?25l");
  EXPECT_EQ(small_terminal_notice({20, 60}).size(), 60u);
  print_text(screen, "more", true);
  EXPECT_EQ(flushed(display, port, screen), "");

  port.terminal_size = {30, 100};
  port.resized = true;
  std::string repaint = flushed(display, port, screen);
  EXPECT_EQ(repaint, "\x1b[0m\x1b[H\x1b[2Jmenu\r\nmore\r\n");
  EXPECT_EQ(display.shown().codes, wanted_state(screen).codes);
}

TEST_F(display_test, the_notice_says_what_size_is_needed) {
  EXPECT_EQ(small_terminal_notice({24, 100}),
            "This menu needs a terminal of 80 columns by 25 rows; this one is 100 by 24.");
  EXPECT_EQ(small_terminal_notice({5, 10}), "This menu ");
}

TEST_F(display_test, a_resize_repaints_every_cell_from_the_model) {
  clear_screen(screen);
  print_text(screen, "\xda\xc4\xbf", true);
  place_cursor(screen, 5, 5, 1, 4, 5);
  display.flush(screen);
  port.resized = true;
  std::string repaint = flushed(display, port, screen);
  EXPECT_EQ(repaint, "\x1b[0m\x1b[H\x1b[2J\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\x1b[5;5H");

  RenderEmulator terminal;
  for (auto& cell : terminal.cells) cell = "?";
  terminal.feed(repaint);
  EXPECT_EQ(terminal.faults, std::vector<std::string>{});
  EXPECT_EQ(terminal.cells, RenderEmulator::glyphs_of(wanted_state(screen)));
}

TEST_F(display_test, an_unknown_size_is_taken_as_fitting) {
  port.terminal_size = {0, 0};
  clear_screen(screen);
  print_text(screen, "x", false);
  EXPECT_EQ(flushed(display, port, screen), "\x1b[0m\x1b[H\x1b[2J\x1b[?25lx");
}

TEST_F(display_test, bells_are_sounded_once_per_flush_that_follows_them) {
  clear_screen(screen);
  display.flush(screen);
  print_text(screen, "\a\a\a", false);
  EXPECT_EQ(flushed(display, port, screen), "\a");
  EXPECT_EQ(flushed(display, port, screen), "");
}

}  // namespace
}  // namespace keldra
