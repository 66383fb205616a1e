/*
 * Checks that cp437_glyph turns a code page 437 byte into the right UTF-8 text. One test compares
 * chosen codes with known glyphs; the other sweeps all 256 codes, using code_points to confirm
 * that a glyph is a single well-formed character and a set to catch repeats.
 */
#include "console/cp437.hh"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace keldra {
namespace {

TEST(cp437_test, glyphs_are_the_pc_characters) {
  struct Case {
    // Held as an int so that a failure trace prints the number 65 and not the character A.
    int code;
    std::string_view glyph;
  };
  const Case cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {7, "•"},   {8, "◘"},   {9, "○"},   {10, "◙"},
      {13, "♪"},  {26, "→"},  {27, "←"},  {31, "▼"},  {32, " "},  {65, "A"},  {126, "~"},
      {127, "⌂"}, {128, "Ç"}, {155, "¢"}, {158, "₧"}, {176, "░"}, {179, "│"}, {180, "┤"},
      {191, "┐"}, {192, "└"}, {193, "┴"}, {194, "┬"}, {195, "├"}, {196, "─"}, {197, "┼"},
      {205, "═"}, {206, "╬"}, {217, "┘"}, {218, "┌"}, {219, "█"}, {223, "▀"}, {224, "α"},
      {227, "π"}, {236, "∞"}, {249, "∙"}, {250, "·"}, {254, "■"}, {255, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(c.code)), c.glyph);
  }
}

// The number of code points in `text` when it is well-formed UTF-8, else -1.
int code_points(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    // Bytes 80 to BF are continuations, and C0 and C1 could only start overlong forms, so both
    // groups get length 0. The lead byte E2 of "☺" (E2 98 BA) gives 3.
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC2 ? 2
                                        : 0;
    // Tested before the loop below, which would otherwise read past the end of a cut-off
    // character.
    if (length == 0 || i + length > text.size()) return -1;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
    }
    i += length;
    ++count;
  }
  return count;
}

TEST(cp437_test, every_glyph_is_one_printable_character_and_only_blanks_repeat) {
  std::set<std::string_view> seen;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    std::string_view glyph = cp437_glyph(static_cast<std::uint8_t>(code));
    EXPECT_EQ(code_points(glyph), 1);
    for (char byte : glyph) {
      auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << static_cast<int>(b);
      // C1 controls U+0080 to U+009F would start with C2 80 to C2 9F.
    }
    if (glyph.size() == 2 && static_cast<unsigned char>(glyph[0]) == 0xC2) {
      EXPECT_GE(static_cast<unsigned char>(glyph[1]), 0xA0);
    }
    // These three codes share the space glyph, so they stay out of the set, where the second would
    // count as a repeat.
    bool blank = code == 0 || code == 32 || code == 255;
    EXPECT_EQ(glyph == " ", blank);
    if (!blank) {
      EXPECT_TRUE(seen.insert(glyph).second) << "repeated glyph " << glyph;
    }
  }
}

}  // namespace
}  // namespace keldra
