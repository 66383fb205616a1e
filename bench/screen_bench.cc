// Bytes the display sends for the picker's screens: the full menu frame against a floor that
// no renderer can go under, a cursor move, and a flush with nothing changed.
// Built and run by bench/screen.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/cp437.hh"
#include "console/display.hh"
#include "console/renderer.hh"
#include "console/screen.hh"
#include "tests/support/rendering.hh"

namespace {

using namespace keldra;

// Measures output cost by sending screens through a real Display into a port that keeps only the
// last write and a count of writes. Since a flush makes at most one write, the size of that write
// is the cost of the step just flushed. main works out a lower bound for the frame, then runs a
// chain of flushes on one display, so each figure depends on what the earlier steps left shown.
// After that it times render alone, without a display, and its exit status says whether the limits
// held.
struct CountingPort : DisplayPort {
  std::string last;
  std::size_t writes = 0;
  void write(std::string_view bytes) override {
    // Copied because the view points into a string local to flush, which is gone by the time main
    // reads the size.
    last = bytes;
    ++writes;
  }
  // All 25 rows of the model fit, so neither the size notice nor the shifted 24-row view adds
  // bytes to a measurement.
  TerminalSize size() override { return {25, 80}; }
  bool take_resize() override { return false; }
};

// The seven frame lines, each 79 characters in code page 437.
std::vector<std::string> frame_lines() {
  auto repeat = [](char c, int n) { return std::string(static_cast<std::size_t>(n), c); };
  const char h = '\xc4';
  std::string top = "\xda" + repeat(h, 2) + "\xc2" + repeat(h, 33) + "\xc2" + repeat(h, 2) +
                    "\xc2" + repeat(h, 36) + "\xbf ";
  std::string body = "\xb3  \xb3" + repeat(' ', 33) + "\xb3  \xb3" + repeat(' ', 36) + "\xb3 ";
  std::string separator = "\xc3" + repeat(h, 2) + "\xc1" + repeat(h, 33) + "\xc1" + repeat(h, 2) +
                          "\xc1" + repeat(h, 36) + "\xb4 ";
  std::string help1 =
      "\xb3 Use the arrow keys to move around the menu, <TAB> selects the module, and  \xb3 ";
  std::string help2 =
      "\xb3        and <ENTER> assembles the selected modules into a single file.      \xb3 ";
  std::string title = "\xb3 Quorvane - Tarnwick .09" + repeat(' ', 52) + "\xb3 ";
  std::string bottom = "\xc0" + repeat(h, 76) + "\xd9 ";
  std::vector<std::string> lines{top};
  // 17 body rows between the top line and the five closing lines make 23 lines; the bodies are
  // rows 2 to 18, the ones list_descriptions fills.
  for (int i = 0; i < 17; ++i) lines.push_back(body);
  for (const auto& line : {separator, help1, help2, title, bottom}) lines.push_back(line);
  return lines;
}

void draw_frame(Screen& screen) {
  clear_screen(screen);
  for (const auto& line : frame_lines()) print_text(screen, line, true);
}

void list_descriptions(Screen& screen) {
  for (int m = 1; m <= 34; ++m) {
    // Modules 1 to 17 go down the left column and 18 to 34 down the right, both on rows 2 to 18:
    // module 17 lands on row 18, module 18 on row 2 again.
    int row = m <= 17 ? m + 1 : m - 16;
    int column = m <= 17 ? 5 : 42;
    place_cursor(screen, row, column);
    std::string text = "Module " + std::to_string(m) + " does its useful work here";
    // A two-digit number makes the text 35 characters, so the cut drops its last letter and every
    // entry costs 34 cells.
    print_text(screen, text.substr(0, 34), true);
  }
}

}  // namespace

int main() {
  // The floor of the frame: what any renderer must send to a terminal whose contents are not
  // known. The set-up (SGR 0, home, ED 2, cursor hidden); each cell that is not blank, its
  // glyph; each gap of blanks between two of them in a row, the shorter of its spaces and a
  // move right (CSI n C); the way to each further row, a byte at least (LF).
  std::size_t glyph_bytes = 0;
  std::size_t move_bytes = 0;
  bool first_row = true;
  for (const auto& line : frame_lines()) {
    std::size_t gap = 0;
    bool seen = false;
    for (char code : line) {
      if (code == ' ') {
        gap += seen;
        continue;
      }
      if (gap > 0) {
        std::size_t move_right = 3 + (gap == 1 ? 0 : gap < 10 ? 1 : 2);
        move_bytes += std::min(gap, move_right);
      }
      gap = 0;
      seen = true;
      glyph_bytes += cp437_glyph(static_cast<std::uint8_t>(code)).size();
    }
    if (seen && !first_row) move_bytes += 1;
    first_row = false;
  }
  // The part of the first flush that sets the terminal up: SGR 0, home, ED 2, cursor hidden.
  std::size_t set_up = std::string_view("\x1b[0m\x1b[H\x1b[2J\x1b[?25l").size();
  std::size_t minimum = set_up + glyph_bytes + move_bytes;

  CountingPort port;
  Display display(port);
  Screen screen = make_screen();
  draw_frame(screen);
  display.flush(screen);
  std::size_t frame = port.last.size();

  list_descriptions(screen);
  display.flush(screen);
  std::size_t listing = port.last.size();

  place_cursor(screen, 2, 3, 1, 4, 5);
  display.flush(screen);
  std::size_t first_wait = port.last.size();
  place_cursor(screen, 3, 3, 1, 4, 5);
  display.flush(screen);
  std::size_t move_down = port.last.size();
  place_cursor(screen, 3, 40, 1, 4, 5);
  display.flush(screen);
  std::size_t move_across = port.last.size();
  std::size_t writes_before = port.writes;
  place_cursor(screen, 3, 40, 1, 4, 5);
  display.flush(screen);
  std::size_t unchanged = port.writes == writes_before ? 0 : port.last.size();
  place_cursor(screen, 3, 39);
  print_text(screen, char_from_code(26), false);
  place_cursor(screen, 3, 40, 1, 4, 5);
  display.flush(screen);
  std::size_t marker = port.last.size();
  clear_screen(screen);
  display.flush(screen);
  std::size_t final_clear = port.last.size();

  // Time of one render of the whole frame from an unknown terminal (informative only).
  Screen framed = make_screen();
  draw_frame(framed);
  TerminalState wanted = wanted_state(framed);
  constexpr int rounds = 2000;
  std::size_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) sink += render(TerminalState{}, wanted).bytes.size();
  auto elapsed = std::chrono::steady_clock::now() - start;
  double micros = std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
  // The same for the listed menu, as the picker's first flush renders it.
  Screen listed = make_screen();
  draw_frame(listed);
  list_descriptions(listed);
  TerminalState wanted_listed = wanted_state(listed);
  std::size_t listed_sink = 0;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    listed_sink += render(TerminalState{}, wanted_listed).bytes.size();
  elapsed = std::chrono::steady_clock::now() - start;
  double listed_micros = std::chrono::duration<double, std::micro>(elapsed).count() / rounds;

  std::printf(
      "frame: %zu bytes written, floor %zu (set-up %zu + glyphs %zu + gaps and rows %zu), "
      "ratio %.3f\n",
      frame, minimum, set_up, glyph_bytes, move_bytes, static_cast<double>(frame) / minimum);
  std::printf("34 descriptions listed: %zu bytes\n", listing);
  std::printf("first wait-loop placement (move, underline, show): %zu bytes\n", first_wait);
  std::printf("cursor move one row down: %zu bytes\n", move_down);
  std::printf("cursor move to the right column: %zu bytes\n", move_across);
  std::printf("selection marker and cursor back: %zu bytes\n", marker);
  std::printf("flush with nothing changed: %zu bytes\n", unchanged);
  std::printf("final clear of the menu: %zu bytes\n", final_clear);
  std::printf("render of the full frame: %.1f us (%zu)\n", micros, sink / rounds);
  std::printf("render of the listed menu: %.1f us (%zu)\n", listed_micros, listed_sink / rounds);
  bool ok = frame * 10 <= minimum * 11 && unchanged == 0;
  std::printf("%s: frame at most 1.1 times its floor and an unchanged flush writes nothing\n",
              ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
