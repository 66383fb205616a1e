// Code page 437: the glyph of every character code, as the PC's text screen shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace keldra {
namespace cp437_detail {

// One entry per code. 0 to 31 and 127 are the PC's glyphs for the control
// codes; 255 (a non-breaking space on the PC) is sent as a plain blank.
inline constexpr std::array<std::string_view, 256> glyphs = {
    " ", "☺", "☻",  "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪", "♫", "☼",  // 00-0F
    "►", "◄", "↕",  "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟",  "↔", "▲", "▼",  // 10-1F
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",",  "-", ".", "/",  // 20-2F
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<",  "=", ">", "?",  // 30-3F
    "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O",  // 40-4F
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50-5F
    "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",  "m", "n", "o",  // 60-6F
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}", "~", "⌂",  // 70-7F
    "Ç", "ü", "é",  "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î",  "ì", "Ä", "Å",  // 80-8F
    "É", "æ", "Æ",  "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£",  "¥", "₧", "ƒ",  // 90-9F
    "á", "í", "ó",  "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼",  "¡", "«", "»",  // A0-AF
    "░", "▒", "▓",  "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝",  "╜", "╛", "┐",  // B0-BF
    "└", "┴", "┬",  "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠",  "═", "╬", "╧",  // C0-CF
    "╨", "╤", "╥",  "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄",  "▌", "▐", "▀",  // D0-DF
    "α", "ß", "Γ",  "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",  "φ", "ε", "∩",  // E0-EF
    "≡", "±", "≥",  "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ",  "²", "■", " ",  // F0-FF
};

}  // namespace cp437_detail

// A glyph's UTF-8 bytes (at most 3) and their count, in 4 bytes: a renderer copies the
// whole entry in one move and then counts on only `size` bytes of it.
struct PackedGlyph {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
};
static_assert(sizeof(PackedGlyph) == 4);

inline constexpr std::array<PackedGlyph, 256> packed_glyphs = [] {
  std::array<PackedGlyph, 256> packed{};
  for (std::size_t code = 0; code < packed.size(); ++code) {
    std::string_view glyph = cp437_detail::glyphs[code];
    for (std::size_t i = 0; i < glyph.size(); ++i) packed[code].bytes[i] = glyph[i];
    packed[code].size = static_cast<std::uint8_t>(glyph.size());
  }
  return packed;
}();

// The UTF-8 text of the glyph that code page 437 shows for `code`. Codes 0, 32
// and 255 are a blank; no glyph is a control code, so a cell can never act on
// the terminal.
constexpr std::string_view cp437_glyph(std::uint8_t code) {
  return {packed_glyphs[code].bytes.data(), packed_glyphs[code].size};
}

}  // namespace keldra
