#include "console/key_decoder.hh"

#include <algorithm>
#include <array>

namespace keldra {
namespace {

constexpr char esc = '\x1b';
constexpr std::string_view paste_end = "\x1b[201~";
// Longer than any key sequence: a CSI that runs on this long is garbage.
constexpr std::size_t longest_sequence = 64;

// How a navigation key's extended prefix depends on the mode.
enum class Block : std::uint8_t {
  keypad,      // only on the numeric keypad: never the prefix
  extended,    // only among the enhanced keyboard's added keys: always the prefix
  navigation,  // cursor block: legacy terminals cannot tell keypad from cursor keys, so it
               // is the keypad key there; kitty reports the keypad apart, so it is the
               // separate key after the prefix
};

struct SequenceKey {
  std::uint32_t id;  // final byte, or the number of a CSI <n> ~ / CSI <n> u key
  std::uint8_t scan;
  Block block;
  std::uint8_t shift = 0;
};

// CSI [1;<m>] <letter> and SS3 [<m>] <letter>.
constexpr std::array<SequenceKey, 12> letter_keys{{
    {'A', scan::up, Block::navigation},
    {'B', scan::down, Block::navigation},
    {'C', scan::right, Block::navigation},
    {'D', scan::left, Block::navigation},
    {'E', scan::keypad_5, Block::keypad},  // keypad 5 without Num Lock
    {'F', scan::end, Block::navigation},
    {'H', scan::home, Block::navigation},
    {'P', scan::f1, Block::keypad},
    {'Q', scan::f2, Block::keypad},
    {'R', scan::f3, Block::keypad},
    {'S', scan::f4, Block::keypad},
    {'Z', scan::tab, Block::keypad, shift_bit::shift},  // back tab: Shift+Tab
}};

// SS3 letters of the application keypad (DECKPAM) beyond the cursor keys. The digits and
// the decimal point are the keypad's keys with Num Lock on, as xterm and tmux send them.
constexpr std::uint8_t num = shift_bit::num_lock;
constexpr std::array<SequenceKey, 17> keypad_application_keys{{
    {'M', scan::enter, Block::extended},  // keypad Enter
    {'j', scan::keypad_star, Block::keypad},
    {'k', scan::keypad_plus, Block::keypad},
    {'l', scan::del, Block::keypad},  // keypad comma
    {'m', scan::keypad_minus, Block::keypad},
    {'n', scan::del, Block::keypad, num},
    {'o', scan::slash, Block::extended},
    {'p', scan::insert, Block::keypad, num},
    {'q', scan::end, Block::keypad, num},
    {'r', scan::down, Block::keypad, num},
    {'s', scan::page_down, Block::keypad, num},
    {'t', scan::left, Block::keypad, num},
    {'u', scan::keypad_5, Block::keypad, num},
    {'v', scan::right, Block::keypad, num},
    {'w', scan::home, Block::keypad, num},
    {'x', scan::up, Block::keypad, num},
    {'y', scan::page_up, Block::keypad, num},
}};

// CSI <n> [;<m>] ~
constexpr std::array<SequenceKey, 20> tilde_keys{{
    {1, scan::home, Block::navigation},    {2, scan::insert, Block::navigation},
    {3, scan::del, Block::navigation},     {4, scan::end, Block::navigation},
    {5, scan::page_up, Block::navigation}, {6, scan::page_down, Block::navigation},
    {7, scan::home, Block::navigation},    {8, scan::end, Block::navigation},
    {11, scan::f1, Block::keypad},         {12, scan::f2, Block::keypad},
    {13, scan::f3, Block::keypad},         {14, scan::f4, Block::keypad},
    {15, scan::f5, Block::keypad},         {17, scan::f6, Block::keypad},
    {18, scan::f7, Block::keypad},         {19, scan::f8, Block::keypad},
    {20, scan::f9, Block::keypad},         {21, scan::f10, Block::keypad},
    {23, scan::f11, Block::keypad},        {24, scan::f12, Block::keypad},
}};

// The kitty protocol's own key numbers (CSI <n> [;<m>] u): keypad keys, locks, modifiers.
// F13 and up, media keys and the like have no PC scan code and are not listed.
constexpr std::array<SequenceKey, 43> kitty_keys{{
    {57358, scan::caps_lock, Block::keypad},      // Caps Lock
    {57359, scan::scroll_lock, Block::keypad},    // Scroll Lock
    {57360, scan::num_lock, Block::keypad},       // Num Lock
    {57361, scan::keypad_star, Block::extended},  // Print Screen
    {57362, scan::num_lock, Block::extended},     // Pause (E1h prefix on the PC)
    {57363, scan::menu, Block::extended},         // Menu
    {57399, scan::insert, Block::keypad},         // KP_0
    {57400, scan::end, Block::keypad},            // KP_1
    {57401, scan::down, Block::keypad},           // KP_2
    {57402, scan::page_down, Block::keypad},      // KP_3
    {57403, scan::left, Block::keypad},           // KP_4
    {57404, scan::keypad_5, Block::keypad},       // KP_5
    {57405, scan::right, Block::keypad},          // KP_6
    {57406, scan::home, Block::keypad},           // KP_7
    {57407, scan::up, Block::keypad},             // KP_8
    {57408, scan::page_up, Block::keypad},        // KP_9
    {57409, scan::del, Block::keypad},            // KP_DECIMAL
    {57410, scan::slash, Block::extended},        // KP_DIVIDE
    {57411, scan::keypad_star, Block::keypad},    // KP_MULTIPLY
    {57412, scan::keypad_minus, Block::keypad},   // KP_SUBTRACT
    {57413, scan::keypad_plus, Block::keypad},    // KP_ADD
    {57414, scan::enter, Block::extended},        // KP_ENTER
    {57416, scan::del, Block::keypad},            // KP_SEPARATOR
    {57417, scan::left, Block::keypad},           // KP_LEFT
    {57418, scan::right, Block::keypad},          // KP_RIGHT
    {57419, scan::up, Block::keypad},             // KP_UP
    {57420, scan::down, Block::keypad},           // KP_DOWN
    {57421, scan::page_up, Block::keypad},        // KP_PAGE_UP
    {57422, scan::page_down, Block::keypad},      // KP_PAGE_DOWN
    {57423, scan::home, Block::keypad},           // KP_HOME
    {57424, scan::end, Block::keypad},            // KP_END
    {57425, scan::insert, Block::keypad},         // KP_INSERT
    {57426, scan::del, Block::keypad},            // KP_DELETE
    {57427, scan::keypad_5, Block::keypad},       // KP_BEGIN
    {57441, scan::left_shift, Block::keypad},     // LEFT_SHIFT
    {57442, scan::ctrl, Block::keypad},           // LEFT_CONTROL
    {57443, scan::alt, Block::keypad},            // LEFT_ALT
    {57444, scan::left_super, Block::extended},   // LEFT_SUPER
    {57447, scan::right_shift, Block::keypad},    // RIGHT_SHIFT
    {57448, scan::ctrl, Block::extended},         // RIGHT_CONTROL
    {57449, scan::alt, Block::extended},          // RIGHT_ALT
    {57450, scan::right_super, Block::extended},  // RIGHT_SUPER
    {57453, scan::alt, Block::extended},          // ISO_LEVEL3_SHIFT (AltGr)
}};

// Forms that particular terminals send for PC keys, one row per quirk, as measured under X
// with real key events (doc/terminals.md). Read in legacy mode only: the kitty protocol
// names every key exactly. A form is matched before the general rules.
struct TerminalForm {
  std::string_view bytes;
  KeyCode key;
};
constexpr std::array<TerminalForm, 14> terminal_forms{{
    // Every legacy terminal with Num Lock on (zutty with it off too): the keypad's arrows send
    // the digits, which the top row's digits cannot be told from; both are the keypad's.
    {"8", {scan::up, shift_bit::num_lock, false}},
    {"2", {scan::down, shift_bit::num_lock, false}},
    {"4", {scan::left, shift_bit::num_lock, false}},
    {"6", {scan::right, shift_bit::num_lock, false}},
    // rxvt-unicode: Ctrl+keypad arrows.
    {"\x1bOa", {scan::up, shift_bit::ctrl, false}},
    {"\x1bOb", {scan::down, shift_bit::ctrl, false}},
    {"\x1bOc", {scan::right, shift_bit::ctrl, false}},
    {"\x1bOd", {scan::left, shift_bit::ctrl, false}},
    // rxvt-unicode: Shift+arrows.
    {"\x1b[a", {scan::up, shift_bit::shift, false}},
    {"\x1b[b", {scan::down, shift_bit::shift, false}},
    {"\x1b[c", {scan::right, shift_bit::shift, false}},
    {"\x1b[d", {scan::left, shift_bit::shift, false}},
    // alacritty; tmux with Num Lock off: keypad Enter as LF. It is the extended Enter, as on
    // the PC; Ctrl+J and Ctrl+Enter, which send LF elsewhere, read as it too.
    {"\n", {scan::enter, 0, true}},
    // konsole, qterminal: Shift+Return as SS3 M (xterm sends it for keypad Enter only under the
    // application keypad, which this program never asks for).
    {"\x1bOM", {scan::enter, shift_bit::shift, false}},
}};

// The terminal form that `bytes` begin with, in legacy mode.
const TerminalForm* terminal_form(std::string_view bytes, KeyboardMode mode) {
  if (mode != KeyboardMode::legacy) return nullptr;
  for (const TerminalForm& form : terminal_forms) {
    if (bytes.starts_with(form.bytes)) return &form;
  }
  return nullptr;
}

// The US layout: the key and shift state behind each ASCII byte; scan 0 for none.
constexpr std::array<KeyCode, 128> make_ascii_keys() {
  std::array<KeyCode, 128> keys{};
  auto row = [&](std::string_view plain, std::string_view shifted, std::uint8_t first) {
    for (std::size_t i = 0; i < plain.size(); ++i) {
      auto scan = static_cast<std::uint8_t>(first + i);
      keys[static_cast<unsigned char>(plain[i])] = {scan, 0, false};
      keys[static_cast<unsigned char>(shifted[i])] = {scan, shift_bit::shift, false};
    }
  };
  row("1234567890-=", "!@#$%^&*()_+", scan::digit_1);
  row("qwertyuiop[]", "QWERTYUIOP{}", scan::q);
  row("asdfghjkl;'`", "ASDFGHJKL:\"~", scan::a);
  row("\\zxcvbnm,./", "|ZXCVBNM<>?", scan::backslash);
  keys[' '] = {scan::space, 0, false};
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    keys[static_cast<std::size_t>(letter - 'a' + 1)] = {
        keys[static_cast<unsigned char>(letter)].scan, shift_bit::ctrl, false};
  }
  keys[0x00] = {scan::space, shift_bit::ctrl, false};  // Ctrl+Space
  keys[0x08] = {scan::backspace, shift_bit::ctrl,
                false};  // Ctrl+Backspace; Backspace itself is 7Fh
  keys[0x09] = {scan::tab, 0, false};
  keys[0x0d] = {scan::enter, 0, false};  // CR: Enter (LF is a terminal form)
  keys[0x1b] = {scan::esc, 0, false};
  keys[0x1c] = {scan::backslash, shift_bit::ctrl, false};
  keys[0x1d] = {scan::right_bracket, shift_bit::ctrl, false};
  keys[0x1e] = {scan::digit_6, shift_bit::ctrl | shift_bit::shift, false};
  keys[0x1f] = {scan::minus, shift_bit::ctrl | shift_bit::shift, false};
  keys[0x7f] = {scan::backspace, 0, false};
  return keys;
}
constexpr std::array<KeyCode, 128> ascii_keys = make_ascii_keys();

Decoded key_of(KeyCode key, std::size_t used) {
  return {DecodeStatus::key, used, key, false};
}
Decoded not_mine(std::size_t used) {
  return {DecodeStatus::not_mine, used, {}, false};
}
Decoded need_more() {
  return {};
}

KeyCode with_modifiers(KeyCode key, std::uint32_t parameter) {
  key.shift = static_cast<std::uint8_t>(key.shift | shift_state_from_modifiers(parameter));
  return key;
}

Decoded sequence_key(const SequenceKey& entry, KeyboardMode mode, std::uint32_t modifiers,
                     std::size_t used) {
  if (entry.scan == 0) return not_mine(used);
  bool extended = entry.block == Block::extended ||
                  (entry.block == Block::navigation && mode == KeyboardMode::kitty);
  return key_of(with_modifiers({entry.scan, entry.shift, extended}, modifiers), used);
}

template <std::size_t N>
const SequenceKey* find(const std::array<SequenceKey, N>& table, std::uint32_t id) {
  for (const SequenceKey& entry : table) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// A key named by its code point (CSI <code> u, CSI 27;<m>;<code> ~).
Decoded code_point_key(std::uint32_t code, std::uint32_t modifiers, KeyboardMode mode,
                       std::size_t used) {
  if (code < ascii_keys.size()) {
    KeyCode key = ascii_keys[code];
    // As a key number, 8 and 127 are Backspace and 13 Enter, whatever Ctrl does to them.
    if (code == 8 || code == 127) key = {scan::backspace, 0, false};
    if (code == 13) key = {scan::enter, 0, false};
    if (key.scan == 0) return not_mine(used);
    return key_of(with_modifiers(key, modifiers), used);
  }
  if (const SequenceKey* entry = find(kitty_keys, code)) {
    return sequence_key(*entry, mode, modifiers, used);
  }
  return not_mine(used);
}

// The parts of one control sequence: ESC [ <marker>? <params> <intermediates> <final>.
struct Csi {
  enum class State : std::uint8_t { complete, incomplete, malformed } state = State::incomplete;
  std::size_t length = 0;
  char marker = 0;
  std::array<std::uint32_t, 4> params{};  // first sub-field of each; 0 when left out
  std::array<std::uint32_t, 4> second{};  // second sub-field (kitty's event type)
  int count = 0;
  bool intermediate = false;
  bool too_many = false;  // more than four parameters: a reply may have them, a key not
  char final = 0;

  std::uint32_t param(int index, std::uint32_t fallback) const {
    return index < count && params[index] != 0 ? params[index] : fallback;
  }
};

Csi parse_csi(std::string_view bytes, std::size_t start) {
  Csi csi;
  std::size_t i = start;
  if (i < bytes.size() && (bytes[i] >= '<' && bytes[i] <= '?')) csi.marker = bytes[i++];
  int sub = 0;
  bool odd = false;  // a marker in the middle, or too many fields: no sequence of ours
  for (; i < bytes.size(); ++i) {
    if (i >= longest_sequence) {
      csi.state = Csi::State::malformed;
      csi.length = i;
      return csi;
    }
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9' && !csi.intermediate) {
      if (csi.count == 0) csi.count = 1;
      int field = csi.count - 1;
      if (field < 4) {
        std::uint32_t& value = sub == 0 ? csi.params[field] : csi.second[field];
        if (sub < 2) value = value >= 0x1000000 ? value : value * 10 + (c - '0');
      }
    } else if (c == ';' && !csi.intermediate) {
      csi.count = csi.count == 0 ? 2 : csi.count + 1;
      sub = 0;
      if (csi.count > 4) csi.too_many = true;
    } else if (c == ':' && !csi.intermediate) {
      if (csi.count == 0) csi.count = 1;
      ++sub;
    } else if (c >= 0x30 && c <= 0x3f && !csi.intermediate) {
      odd = true;
    } else if (c >= 0x20 && c <= 0x2f) {
      csi.intermediate = true;
    } else if (c >= 0x40 && c <= 0x7e) {
      csi.state = Csi::State::complete;
      csi.length = i + 1;
      csi.final = static_cast<char>(c);
      if (odd) csi.intermediate = true;  // makes it unknown
      return csi;
    } else {
      csi.state = Csi::State::malformed;  // a control or 8-bit byte cuts the sequence
      csi.length = i;
      return csi;
    }
  }
  csi.length = i;
  return csi;
}

// The bytes of a paste from `start` on: up to and with the end marker, or up to a
// possible beginning of the marker at the very end.
Decoded skip_paste(std::string_view bytes, std::size_t start) {
  std::size_t end = bytes.find(paste_end, start);
  if (end != std::string_view::npos)
    return {DecodeStatus::paste, end + paste_end.size(), {}, false};
  std::size_t keep = 0;
  for (std::size_t k = std::min(paste_end.size() - 1, bytes.size() - start); k > 0; --k) {
    if (bytes.substr(bytes.size() - k) == paste_end.substr(0, k)) {
      keep = k;
      break;
    }
  }
  std::size_t used = bytes.size() - keep;
  if (used == 0) return need_more();
  return {DecodeStatus::paste, used, {}, true};
}

Decoded decode_csi(std::string_view bytes, KeyboardMode mode, bool final) {
  Csi csi = parse_csi(bytes, 2);
  if (csi.state == Csi::State::incomplete) {
    if (!final) return need_more();
    if (bytes.size() == 2) return key_of(with_modifiers(ascii_keys['['], 3), 2);  // Alt+[
    return not_mine(bytes.size());
  }
  if (csi.state == Csi::State::malformed) return not_mine(csi.length);
  std::size_t used = csi.length;
  if (csi.intermediate) return not_mine(used);
  if (csi.marker == '?') {
    if (csi.final == 'u') return {DecodeStatus::flags_reply, used, {}, false};
    if (csi.final == 'c') return {DecodeStatus::attributes_reply, used, {}, false};
    return not_mine(used);
  }
  if (csi.marker == '>' && csi.final == 'c')
    return {DecodeStatus::attributes_reply, used, {}, false};
  if (csi.marker != 0 || csi.too_many) return not_mine(used);

  std::uint32_t modifiers = csi.param(1, 1);
  switch (csi.final) {
    case '~': {
      std::uint32_t number = csi.param(0, 0);
      if (number == 200) return skip_paste(bytes, used);
      if (number == 27 && csi.count == 3) {  // xterm modifyOtherKeys: CSI 27;<m>;<code>~
        return code_point_key(csi.param(2, 0), modifiers, mode, used);
      }
      const SequenceKey* entry = find(tilde_keys, number);
      return entry ? sequence_key(*entry, mode, modifiers, used) : not_mine(used);
    }
    case 'u':
      if (csi.count >= 2 && csi.second[1] == 3) return not_mine(used);  // a key release
      return code_point_key(csi.param(0, 0), modifiers, mode, used);
    default: {
      const SequenceKey* entry = find(letter_keys, static_cast<unsigned char>(csi.final));
      return entry ? sequence_key(*entry, mode, modifiers, used) : not_mine(used);
    }
  }
}

// ESC O [<m>] <letter>: cursor keys under DECCKM, F1 to F4, the application keypad.
Decoded decode_ss3(std::string_view bytes, KeyboardMode mode, bool final) {
  std::size_t i = 2;
  std::uint32_t modifiers = 0;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i < 8) {
    modifiers = modifiers * 10 + static_cast<std::uint32_t>(bytes[i] - '0');
    ++i;
  }
  if (i == bytes.size()) {
    if (!final) return need_more();
    if (i == 2) return key_of(with_modifiers(ascii_keys['O'], 3), 2);  // Alt+O
    return not_mine(i);
  }
  auto letter = static_cast<unsigned char>(bytes[i]);
  std::size_t used = i + 1;
  if (modifiers == 0) modifiers = 1;
  if (const SequenceKey* entry = find(letter_keys, letter)) {
    return sequence_key(*entry, mode, modifiers, used);
  }
  if (const SequenceKey* entry = find(keypad_application_keys, letter)) {
    return sequence_key(*entry, mode, modifiers, used);
  }
  return not_mine(letter >= 0x40 && letter <= 0x7e ? used : i);
}

// A byte of 80h or more: UTF-8. xterm's eight-bit Meta sends Alt+<control> as the
// C1 code points U+0080..U+009F (Alt+Tab is C2 89); other characters are no PC key.
Decoded decode_utf8(std::string_view bytes, bool final) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                       : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                      : 0;
  if (length == 0) return not_mine(1);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return final ? not_mine(i) : need_more();
    if ((static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80) return not_mine(i);
  }
  if (lead == 0xc2) {
    auto second = static_cast<unsigned char>(bytes[1]);
    if (second <= 0x9f) {
      KeyCode key = ascii_keys[second - 0x80];
      if (key.scan == 0) return not_mine(2);
      key.shift |= shift_bit::alt;
      return key_of(key, 2);
    }
  }
  return not_mine(length);
}

Decoded decode_plain(std::string_view bytes, KeyboardMode mode, bool final) {
  if (const TerminalForm* form = terminal_form(bytes, mode))
    return key_of(form->key, form->bytes.size());
  auto c = static_cast<unsigned char>(bytes[0]);
  if (c >= 0x80) return decode_utf8(bytes, final);
  KeyCode key = ascii_keys[c];
  return key.scan ? key_of(key, 1) : not_mine(1);
}

Decoded decode_escape(std::string_view bytes, KeyboardMode mode, bool final, bool after_esc) {
  if (const TerminalForm* form = terminal_form(bytes, mode))
    return key_of(form->key, form->bytes.size());
  if (bytes.size() == 1) return final ? key_of({scan::esc, 0, false}, 1) : need_more();
  char next = bytes[1];
  if (next == '[') return decode_csi(bytes, mode, final);
  if (next == 'O') return decode_ss3(bytes, mode, final);
  // ESC before a key is that key with Alt (the terminal's Meta sends ESC).
  Decoded rest = next == esc && !after_esc ? decode_escape(bytes.substr(1), mode, final, true)
                 : next == esc             ? Decoded{DecodeStatus::not_mine, 0, {}, false}
                                           : decode_plain(bytes.substr(1), mode, final);
  if (rest.status == DecodeStatus::need_more) return rest;
  if (rest.status != DecodeStatus::key) return key_of({scan::esc, 0, false}, 1);
  rest.key.shift |= shift_bit::alt;
  rest.used += 1;
  return rest;
}

}  // namespace

std::uint8_t shift_state_from_modifiers(std::uint32_t parameter) {
  std::uint32_t bits = parameter == 0 ? 0 : (parameter - 1) & 0xff;
  std::uint8_t shift = 0;
  if (bits & 1) shift |= shift_bit::shift;
  if (bits & 2) shift |= shift_bit::alt;
  if (bits & 4) shift |= shift_bit::ctrl;
  if (bits & 64) shift |= shift_bit::caps_lock;
  if (bits & 128) shift |= shift_bit::num_lock;
  return shift;
}

Decoded decode_key(std::string_view bytes, KeyboardMode mode, bool final, bool in_paste) {
  if (in_paste) return skip_paste(bytes, 0);
  if (bytes.empty()) return need_more();
  if (bytes[0] == esc) return decode_escape(bytes, mode, final, false);
  return decode_plain(bytes, mode, final);
}

void KeyStream::feed(std::string_view bytes, const Sink& sink) {
  held_.append(bytes);
  drain(false, sink);
}

void KeyStream::expire(const Sink& sink) {
  drain(true, sink);
}

void KeyStream::drain(bool final, const Sink& sink) {
  std::size_t start = 0;
  while (start < held_.size()) {
    Decoded item = decode_key(std::string_view(held_).substr(start), mode_, final, in_paste_);
    if (item.status == DecodeStatus::need_more || item.used == 0) break;
    start += item.used;
    if (item.status == DecodeStatus::paste) in_paste_ = item.paste_open;
    if (sink) sink(item);
  }
  held_.erase(0, start);
}

}  // namespace keldra
