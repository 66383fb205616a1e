#include "picker/menu.hh"

#include <array>
#include <string_view>

namespace keldra {
namespace {

// The frame as it looks, in UTF-8; the table below turns it into code page 437.
constexpr std::string_view frame_lines[] = {
    "┌──┬─────────────────────────────────┬──┬────────────────────────────────────┐ ",
    "│  │                                 │  │                                    │ ",
    "├──┴─────────────────────────────────┴──┴────────────────────────────────────┤ ",
    "│ Use the arrow keys to move around the menu, <TAB> selects the module, and  │ ",
    "│        and <ENTER> assembles the selected modules into a single file.      │ ",
    "│ Quorvane - Tarnwick .09                                                    │ ",
    "└────────────────────────────────────────────────────────────────────────────┘ ",
};

struct BoxGlyph {
  std::string_view utf8;
  unsigned char code;
};

// A box character missing here would be copied byte by byte, its three UTF-8 bytes counting as
// three columns.
constexpr BoxGlyph box_glyphs[] = {
    {"┌", 218}, {"─", 196}, {"┬", 194}, {"┐", 191}, {"│", 179},
    {"├", 195}, {"┴", 193}, {"┤", 180}, {"└", 192}, {"┘", 217},
};

constexpr std::size_t line_length = 79;
using FrameLine = std::array<char, line_length>;

// One line in code page 437, made when the program is compiled.
constexpr FrameLine to_code_page_437(std::string_view utf8) {
  FrameLine out{};
  std::size_t length = 0;
  while (!utf8.empty()) {
    char code = utf8.front();
    std::size_t taken = 1;
    for (const BoxGlyph& glyph : box_glyphs) {
      if (utf8.starts_with(glyph.utf8)) {
        code = static_cast<char>(glyph.code);
        taken = glyph.utf8.size();
        break;
      }
    }
    // A line of another length does not compile: the write goes past the array.
    out.at(length++) = code;
    utf8.remove_prefix(taken);
  }
#if defined(__cpp_exceptions)
  if (length != line_length) throw "a frame line is not 79 characters";
#else
  // A build without exceptions: the trap is no constant expression either.
  if (length != line_length) __builtin_trap();
#endif
  return out;
}

constexpr std::array<FrameLine, 7> frame_codes = {
    to_code_page_437(frame_lines[0]), to_code_page_437(frame_lines[1]),
    to_code_page_437(frame_lines[2]), to_code_page_437(frame_lines[3]),
    to_code_page_437(frame_lines[4]), to_code_page_437(frame_lines[5]),
    to_code_page_437(frame_lines[6]),
};

// The view borrows `line` and has no terminating zero.
constexpr std::string_view view(const FrameLine& line) {
  return {line.data(), line.size()};
}

}  // namespace

const MenuFrame& menu_frame() {
  // Filled by position: the order must match MenuFrame's fields.
  static constexpr MenuFrame frame{
      view(frame_codes[0]), view(frame_codes[1]), view(frame_codes[2]), view(frame_codes[3]),
      view(frame_codes[4]), view(frame_codes[5]), view(frame_codes[6]),
  };
  return frame;
}

}  // namespace keldra
