// One key press as the PC keyboard reports it: scan code, shift state, extended prefix.
#pragma once

#include <cstdint>

namespace keldra {

// Bits of the shift state byte, as the key watcher builds it for each press.
namespace shift_bit {
inline constexpr std::uint8_t right_shift = 1;
inline constexpr std::uint8_t left_shift = 2;
inline constexpr std::uint8_t shift = right_shift | left_shift;  // either Shift sets both
inline constexpr std::uint8_t ctrl = 4;
inline constexpr std::uint8_t alt = 8;
inline constexpr std::uint8_t num_lock = 32;
inline constexpr std::uint8_t caps_lock = 64;
inline constexpr std::uint8_t extended = 128;  // set by the watcher, never by a key source
// The bits that come from the keyboard state; Scroll Lock and Insert are not among them.
inline constexpr std::uint8_t keyboard = shift | ctrl | alt | num_lock | caps_lock;
}  // namespace shift_bit

// PC scan codes (set 1) of the keys this program names.
namespace scan {
inline constexpr std::uint8_t esc = 1;
inline constexpr std::uint8_t digit_1 = 2;  // the top row's 1; 2 to 0 follow
inline constexpr std::uint8_t digit_6 = 7;
inline constexpr std::uint8_t digit_8 = 9;
inline constexpr std::uint8_t minus = 12;
inline constexpr std::uint8_t backspace = 14;
inline constexpr std::uint8_t tab = 15;
inline constexpr std::uint8_t q = 16;  // the first of the row Q to ]
inline constexpr std::uint8_t o = 24;
inline constexpr std::uint8_t left_bracket = 26;
inline constexpr std::uint8_t right_bracket = 27;
inline constexpr std::uint8_t enter = 28;
inline constexpr std::uint8_t ctrl = 29;
inline constexpr std::uint8_t a = 30;  // the first of the row A to `
inline constexpr std::uint8_t left_shift = 42;
inline constexpr std::uint8_t backslash = 43;  // the first of the row \ to /
inline constexpr std::uint8_t z = 44;
inline constexpr std::uint8_t c = 46;
inline constexpr std::uint8_t slash = 53;  // keypad / after the extended prefix
inline constexpr std::uint8_t right_shift = 54;
inline constexpr std::uint8_t keypad_star = 55;  // Print Screen after the extended prefix
inline constexpr std::uint8_t alt = 56;
inline constexpr std::uint8_t space = 57;
inline constexpr std::uint8_t caps_lock = 58;
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t f2 = 60;
inline constexpr std::uint8_t f3 = 61;
inline constexpr std::uint8_t f4 = 62;
inline constexpr std::uint8_t f5 = 63;
inline constexpr std::uint8_t f6 = 64;
inline constexpr std::uint8_t f7 = 65;
inline constexpr std::uint8_t f8 = 66;
inline constexpr std::uint8_t f9 = 67;
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t num_lock = 69;  // Pause after the E1h prefix
inline constexpr std::uint8_t scroll_lock = 70;
// The keypad's keys, which the separate cursor block repeats after the extended prefix.
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t keypad_minus = 74;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t keypad_5 = 76;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t keypad_plus = 78;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t f11 = 87;
inline constexpr std::uint8_t f12 = 88;
// The Windows keys, after the extended prefix.
inline constexpr std::uint8_t left_super = 91;
inline constexpr std::uint8_t right_super = 92;
inline constexpr std::uint8_t menu = 93;
}  // namespace scan

// The numbers of the key traps: 1 to 10 the function keys, 11 to 14 the keypad's cursor
// keys, 15 to 25 user keys; the picker's Tab and Enter are the user keys 15 and 17.
namespace trap_number {
inline constexpr int f1 = 1;
inline constexpr int f10 = 10;
inline constexpr int up = 11;
inline constexpr int left = 12;
inline constexpr int right = 13;
inline constexpr int down = 14;
inline constexpr int first_user = 15;
inline constexpr int tab = 15;
inline constexpr int enter = 17;
inline constexpr int last_user = 25;
}  // namespace trap_number

// A key press: `shift` holds the keyboard bits only; `extended` says the extended
// prefix (E0h) came before the scan code.
struct KeyCode {
  std::uint8_t scan = 0;
  std::uint8_t shift = 0;
  bool extended = false;
  friend constexpr bool operator==(KeyCode, KeyCode) = default;
};

}  // namespace keldra
