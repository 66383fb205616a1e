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
inline constexpr std::uint8_t backspace = 14;
inline constexpr std::uint8_t tab = 15;
inline constexpr std::uint8_t enter = 28;
inline constexpr std::uint8_t ctrl = 29;
inline constexpr std::uint8_t left_shift = 42;
inline constexpr std::uint8_t right_shift = 54;
inline constexpr std::uint8_t alt = 56;
inline constexpr std::uint8_t caps_lock = 58;
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t num_lock = 69;
inline constexpr std::uint8_t scroll_lock = 70;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t down = 80;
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
