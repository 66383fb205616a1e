// What the Windows console display shows for the screen model: each code's glyph as one
// UTF-16 unit, and the cursor size for a shape.
#pragma once

#include <cstdint>

#include "console/screen.hh"

namespace keldra {

// The code page 437 glyph of `code` as the console draws it: codes 0 to 31 and 127 as the
// PC's pictures (the console would show boxes for them), 0, 32 and 255 as a blank.
wchar_t console_glyph(std::uint8_t code);

// The console cursor's size, in percent of the cell from its bottom, for a shape given as
// scan lines of the PC's eight-line cell: lines 4 to 5 are two lines, 25. A shape whose
// start line is past its stop line wraps round the cell, and is shown full.
int cursor_size_percent(CursorShape shape);

}  // namespace keldra
