#include "picker/menu.hh"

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

constexpr BoxGlyph box_glyphs[] = {
    {"┌", 218}, {"─", 196}, {"┬", 194}, {"┐", 191}, {"│", 179},
    {"├", 195}, {"┴", 193}, {"┤", 180}, {"└", 192}, {"┘", 217},
};

std::string to_code_page_437(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    bool matched = false;
    for (const BoxGlyph& glyph : box_glyphs) {
      if (utf8.starts_with(glyph.utf8)) {
        out += static_cast<char>(glyph.code);
        utf8.remove_prefix(glyph.utf8.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      out += utf8.front();
      utf8.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

const MenuFrame& menu_frame() {
  static const MenuFrame frame{
      to_code_page_437(frame_lines[0]), to_code_page_437(frame_lines[1]),
      to_code_page_437(frame_lines[2]), to_code_page_437(frame_lines[3]),
      to_code_page_437(frame_lines[4]), to_code_page_437(frame_lines[5]),
      to_code_page_437(frame_lines[6]),
  };
  return frame;
}

}  // namespace keldra
