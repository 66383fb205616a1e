// Random screens and changes, painted through the strict emulator of the renderer's unit
// tests: the terminal must end up showing exactly the wanted cells and cursor, through
// the renderer's own sequences only, and a second rendering must send nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/renderer.hh"
#include "tests/support/rendering.hh"
#include "tests/unit/render_emulator.hh"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Takes the input a byte at a time; past its end every byte is 0.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  int next() { return at < size ? data[at++] : 0; }
  // A number from low to high.
  int pick(int low, int high) { return low + next() % (high - low + 1); }
};

// Strokes of one code along a row: blanks, a frame line, or codes from the input.
void scribble(keldra::TerminalState& state, Bytes& in) {
  int strokes = in.pick(0, 15);
  for (int s = 0; s < strokes; ++s) {
    int row = in.pick(1, 25);
    int column = in.pick(1, 80);
    int length = in.pick(1, 81 - column);
    int kind = in.pick(0, 3);
    for (int c = column; c < column + length; ++c) {
      int code = kind == 0 ? 32 : kind == 1 ? 196 : in.next();
      state.codes[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)] =
          static_cast<std::uint8_t>(code == 0 || code == 255 ? 32 : code);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldra;
  Bytes in{data, size};
  const int rows = in.pick(0, 2) == 0 ? 24 : 25;

  TerminalState shown;
  for (auto& row : shown.codes) row.fill(32);
  shown.rows = rows;
  shown.cells_known = in.pick(0, 3) != 0;
  if (shown.cells_known) scribble(shown, in);
  shown.row = in.pick(0, rows);
  shown.column = shown.row == 0 ? 0 : in.pick(0, 80);
  if (in.pick(0, 1) == 1) shown.visible = in.pick(0, 1) == 1;
  if (in.pick(0, 1) == 1) shown.style = static_cast<CursorStyle>(in.pick(0, 2));

  TerminalState wanted = shown;
  wanted.cells_known = true;
  if (in.pick(0, 5) == 0) {
    for (auto& row : wanted.codes) row.fill(32);
  }
  scribble(wanted, in);
  wanted.row = in.pick(1, rows);
  wanted.column = in.pick(1, 80);
  wanted.visible = in.pick(0, 1) == 1;
  wanted.style = static_cast<CursorStyle>(in.pick(0, 2));

  Rendering rendering = render(shown, wanted);
  testing_support::RenderEmulator terminal;
  terminal.rows = rows;
  // A terminal whose cells are not known may show anything: the rendering must clear it.
  terminal.load(shown);
  if (!shown.cells_known) {
    for (std::string& cell : terminal.cells) cell = "?";
  }
  // A cursor that is not known stands anywhere, its column forgotten: the rendering must
  // place it before it relies on it.
  if (shown.row == 0) {
    terminal.row = in.pick(1, rows);
    terminal.column = 0;
  }
  terminal.feed(rendering.bytes);
  check(terminal.faults.empty());

  std::vector<std::string> want = testing_support::RenderEmulator::glyphs_of(wanted);
  for (std::size_t cell = 0; cell < static_cast<std::size_t>(rows * screen_columns); ++cell) {
    check(terminal.cells[cell] == want[cell]);
  }
  check(terminal.row == wanted.row);
  check(terminal.column == wanted.column);
  check(terminal.visible == *wanted.visible);
  check(render(rendering.shown, wanted).bytes.empty());
  return 0;
}
