// What the Windows console display writes for the model: glyphs as UTF-16 units, cursor sizes.
#include "console_io/windows/console_cells.hh"

#include <gtest/gtest.h>

#include <string>

namespace keldra {
namespace {

TEST(console_cells_test, control_codes_and_the_high_half_show_their_pc_glyphs) {
  struct Case {
    int code;
    wchar_t glyph;
  };
  const Case cases[] = {
      {0, L' '},        {1, L'\u263A'},   {7, L'\u2022'},   {9, L'\u25CB'},   {10, L'\u25D9'},
      {13, L'\u266A'},  {26, L'\u2192'},  {27, L'\u2190'},  {31, L'\u25BC'},  {32, L' '},
      {65, L'A'},       {127, L'\u2302'}, {128, L'\u00C7'}, {179, L'\u2502'}, {196, L'\u2500'},
      {218, L'\u250C'}, {219, L'\u2588'}, {224, L'\u03B1'}, {254, L'\u25A0'}, {255, L' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code));
    EXPECT_EQ(console_glyph(static_cast<std::uint8_t>(c.code)), c.glyph);
  }
  // No code reaches the console as a control character that it would act on.
  for (int code = 0; code < 256; ++code) {
    wchar_t glyph = console_glyph(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F) << code;
  }
}

TEST(console_cells_test, cursor_sizes_follow_the_scan_lines_of_an_eight_line_cell) {
  struct Case {
    CursorShape shape;
    int percent;
  };
  const Case cases[] = {
      {{4, 5}, 25}, {{7, 7}, 12},  {{6, 7}, 25},   {{0, 7}, 100},
      {{0, 3}, 50}, {{7, 0}, 100}, {{12, 13}, 12}, {{0, 31}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape.start) + "-" + std::to_string(c.shape.stop));
    EXPECT_EQ(cursor_size_percent(c.shape), c.percent);
  }
}

}  // namespace
}  // namespace keldra
