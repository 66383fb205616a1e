// The DOS host's screen output: the Screen's cells are the text memory's own bytes (a code
// and an attribute each), copied to B800h:0000; the cursor's place and shape go through
// the video BIOS (int 10h), which rings the bell too. Only what changed since the last
// flush is written, as on the other hosts: what DOS itself wrote since (the error stop's
// report, scrolled in below the menu) stays on the screen.
#include "console_io/screen_output.hh"

#include <array>
#include <cstdint>
#include <cstring>

#include "host/dos/dos_calls.hh"

namespace keldra {
namespace {

static_assert(sizeof(Cell) == 2 && sizeof(Screen::cells) == 4000);

constexpr std::uint16_t text_memory = 0xB800;

using Row = std::array<Cell, screen_columns>;

// Copies `rows` rows of cells from `from` to the text memory, from row `first` (from 0) on.
void copy_to_text_memory(const Row* from, int first, int rows) {
  std::uint32_t source = host::dos::near_address(from);
  auto target = static_cast<std::uint32_t>(first * sizeof(Row));
  auto words = static_cast<std::uint32_t>(rows * sizeof(Row) / 2);
  asm volatile(
      "pushw %%es\n\t"
      "movw %w3, %%es\n\t"
      "cld\n\t"
      "rep movsw\n\t"
      "popw %%es"
      : "+S"(source), "+D"(target), "+c"(words)
      : "r"(text_memory)
      : "memory");
}

bool same_row(const Row& a, const Row& b) {
  return std::memcmp(a.data(), b.data(), sizeof(Row)) == 0;
}

void video_call(std::uint32_t ax, std::uint32_t bx, std::uint32_t cx, std::uint32_t dx) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "cc", "memory");
}

class TextMemoryOutput final : public ScreenOutput {
 public:
  void flush(const Screen& screen) override {
    // The first flush paints the whole screen; then each run of changed rows is copied.
    for (int row = 0; row < screen_rows;) {
      if (painted_ && same_row(screen.cells[row], shown_[row])) {
        ++row;
        continue;
      }
      int first = row;
      while (row < screen_rows && (!painted_ || !same_row(screen.cells[row], shown_[row]))) {
        shown_[row] = screen.cells[row];
        ++row;
      }
      copy_to_text_memory(&screen.cells[first], first, row - first);
    }
    place_cursor(screen);
    painted_ = true;
    for (; bells_ != screen.bells; ++bells_) ring();
  }
  void finish(const Screen& screen) override { flush(screen); }
  bool showing_notice() const override { return false; }

 private:
  // The cursor goes where the screen has it, and takes its shape, when either changed.
  void place_cursor(const Screen& screen) {
    auto place = static_cast<std::uint32_t>(((screen.row - 1) << 8) | (screen.column - 1));
    if (!painted_ || place != place_) video_call(0x0200, 0, 0, place);
    CursorShape shape = screen.visible ? screen.shape : hidden_cursor_shape;
    auto lines = static_cast<std::uint32_t>(((shape.start & 0xFF) << 8) | (shape.stop & 0xFF));
    if (!painted_ || lines != lines_) video_call(0x0100, 0, lines, 0);
    place_ = place;
    lines_ = lines;
  }
  // The BIOS's teletype output beeps for a BEL and writes nothing.
  static void ring() { video_call(0x0E07, 0, 0, 0); }

  // What the text memory was last given: its cells, the cursor's place and shape.
  std::array<Row, screen_rows> shown_{};
  bool painted_ = false;
  std::uint32_t place_ = 0;
  std::uint32_t lines_ = 0;
  std::uint32_t bells_ = 0;
};

}  // namespace

std::unique_ptr<ScreenOutput> screen_output(Terminal&) {
  return std::make_unique<TextMemoryOutput>();
}

}  // namespace keldra
