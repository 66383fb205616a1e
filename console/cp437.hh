// Code page 437: the glyph of every character code, as the PC's text screen shows it.
#pragma once

#include <cstdint>
#include <string_view>

namespace keldra {

// The UTF-8 text of the glyph that code page 437 shows for `code`. Codes 0, 32
// and 255 are a blank; no glyph is a control code, so a cell can never act on
// the terminal.
std::string_view cp437_glyph(std::uint8_t code);

}  // namespace keldra
