// The DOS host's screen output: the Screen's cells are the text memory's own bytes (a code
// and an attribute each), copied to B800h:0000; the cursor's place and shape go through
// the video BIOS (int 10h), which rings the bell too.
#include "console_io/screen_output.hh"

#include <cstdint>

#include "host/dos/dos_calls.hh"

namespace keldra {
namespace {

static_assert(sizeof(Cell) == 2 && sizeof(Screen::cells) == 4000);

constexpr std::uint16_t text_memory = 0xB800;

void copy_to_text_memory(const Screen& screen) {
  std::uint32_t from = host::dos::near_address(&screen.cells);
  std::uint32_t words = sizeof(Screen::cells) / 2;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w2, %%es\n\t"
      "xorw %%di, %%di\n\t"
      "cld\n\t"
      "rep movsw\n\t"
      "popw %%es"
      : "+S"(from), "+c"(words)
      : "r"(text_memory)
      : "edi", "memory");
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
    // The whole text memory is 4,000 bytes: copied at once, with no copy kept to compare.
    copy_to_text_memory(screen);
    place_cursor(screen);
    for (; bells_ != screen.bells; ++bells_) ring();
  }
  void finish(const Screen& screen) override { flush(screen); }
  bool showing_notice() const override { return false; }

 private:
  static void place_cursor(const Screen& screen) {
    video_call(0x0200, 0, 0,
               static_cast<std::uint32_t>(((screen.row - 1) << 8) | (screen.column - 1)));
    CursorShape shape = screen.visible ? screen.shape : hidden_cursor_shape;
    video_call(0x0100, 0,
               static_cast<std::uint32_t>(((shape.start & 0xFF) << 8) | (shape.stop & 0xFF)), 0);
  }
  // The BIOS's teletype output beeps for a BEL and writes nothing.
  static void ring() { video_call(0x0E07, 0, 0, 0); }

  std::uint32_t bells_ = 0;
};

}  // namespace

std::unique_ptr<ScreenOutput> screen_output(Terminal&) {
  return std::make_unique<TextMemoryOutput>();
}

}  // namespace keldra
