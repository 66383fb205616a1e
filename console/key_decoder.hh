// Key decoding: terminal bytes in, PC key codes out. A pure function; the read loop
// with its escape timer lives in the terminal key source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/key_code.hh"

namespace keldra {

// How the terminal reports keys: kitty's protocol (flags 9 pushed) or the legacy bytes.
enum class KeyboardMode : std::uint8_t { legacy, kitty };

enum class DecodeStatus : std::uint8_t {
  key,               // `key` is complete, `used` bytes long
  need_more,         // a sequence has begun; nothing is used yet
  not_mine,          // `used` bytes are no key of ours (unknown sequence, release, garbage)
  flags_reply,       // CSI ? <n> u: the terminal speaks the kitty keyboard protocol
  attributes_reply,  // CSI ? ... c (or CSI > ... c): the device attributes
  paste,             // `used` bytes of pasted text; `paste_open` when the paste goes on
};

struct Decoded {
  DecodeStatus status = DecodeStatus::need_more;
  std::size_t used = 0;
  KeyCode key{};
  bool paste_open = false;
};

// Decodes the first key of `bytes`. `final` says no more bytes are coming soon (the
// escape timer ran out), so a lone ESC is the Esc key; `in_paste` says the bytes
// continue a paste whose end marker has not come yet.
Decoded decode_key(std::string_view bytes, KeyboardMode mode, bool final = false,
                   bool in_paste = false);

// The PC shift state of a CSI modifier parameter (1 + bits: shift 1, alt 2, ctrl 4,
// super 8, hyper 16, meta 32, Caps Lock 64, Num Lock 128).
std::uint8_t shift_state_from_modifiers(std::uint32_t parameter);

// The decoding half of the terminal's read loop: bytes arrive in pieces of any size,
// every decoded item (key, reply, paste, dropped bytes) goes to the sink in order,
// and bytes that may begin a sequence wait for more or for the escape timer.
class KeyStream {
 public:
  using Sink = std::function<void(const Decoded&)>;

  explicit KeyStream(KeyboardMode mode = KeyboardMode::legacy) : mode_(mode) {}

  KeyboardMode mode() const { return mode_; }
  void set_mode(KeyboardMode mode) { mode_ = mode; }

  // Appends `bytes` and decodes all that is complete.
  void feed(std::string_view bytes, const Sink& sink);

  // The escape timer ran out: what waits is decoded knowing no more bytes are coming.
  void expire(const Sink& sink);

  // True when held bytes wait for the rest of a sequence: start the escape timer.
  // A paste never times out: its end marker is awaited however long it takes.
  bool waiting() const { return !held_.empty() && !in_paste_; }

  bool in_paste() const { return in_paste_; }

 private:
  void drain(bool final, const Sink& sink);

  KeyboardMode mode_;
  std::string held_;
  bool in_paste_ = false;
};

}  // namespace keldra
