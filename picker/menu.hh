// The menu screen: the frame, drawn once, and the descriptions listed into it.
#pragma once

#include <array>
#include <string_view>

#include "console/screen.hh"

namespace keldra {

// The seven lines of the frame, each 79 code page 437 characters.
struct MenuFrame {
  std::string_view top, body, separator, help_1, help_2, title, bottom;
};

// The frame's lines, made once.
const MenuFrame& menu_frame();

// The longest part of a description that the menu shows.
inline constexpr std::size_t description_width = 34;

}  // namespace keldra
