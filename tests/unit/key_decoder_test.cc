/*
 * Checks how terminal input bytes become PC key codes, meaning a scan code, a shift state and an
 * extended flag. The first tests call decode_key, which looks at the front of a byte string and
 * returns a status, the number of bytes used and the key. Tables of sequences run through it
 * whole, cut short and followed by other input. Later tests drive KeyStream, which keeps an
 * unfinished tail between calls to feed and settles it when the escape timer calls expire. The
 * last one covers which decoded keys count as the stop key.
 */
#include "console/key_decoder.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_traps.hh"

namespace keldra {
namespace {

using S = DecodeStatus;
constexpr auto legacy = KeyboardMode::legacy;
constexpr auto kitty = KeyboardMode::kitty;
// Tells twin keys apart. In kitty mode "\x1b[A" is the extended up arrow and "\x1b[57419u" the
// keypad's, while in legacy mode "\x1b[A" stands for both and decodes without the flag.
constexpr bool ext = true;
constexpr std::uint8_t sh = shift_bit::shift;
constexpr std::uint8_t ctl = shift_bit::ctrl;
constexpr std::uint8_t alt = shift_bit::alt;
constexpr std::uint8_t num = shift_bit::num_lock;
constexpr std::uint8_t caps = shift_bit::caps_lock;

// The mode belongs to the case because the same bytes can mean different keys: "\x1bOM" is
// Shift+Enter in legacy mode and the keypad's Enter under kitty.
struct KeyCase {
  std::string bytes;
  KeyboardMode mode;
  KeyCode key;
};

// Measured on real terminals: the whole sequence is one key.
const std::vector<KeyCase> measured_keys = {
    // kitty with flags 9
    {"\x1b[A", kitty, {scan::up, 0, ext}},
    {"\x1b[1;129A", kitty, {scan::up, num, ext}},
    {"\x1b[57419u", kitty, {scan::up, 0}},
    {"\x1b[57407;129u", kitty, {scan::up, num}},
    {"\x1b[57420u", kitty, {scan::down, 0}},
    {"\x1b[57417u", kitty, {scan::left, 0}},
    {"\x1b[57418u", kitty, {scan::right, 0}},
    {"\x1b[57401;129u", kitty, {scan::down, num}},
    {"\x1b[57403;129u", kitty, {scan::left, num}},
    {"\x1b[57405;129u", kitty, {scan::right, num}},
    {"\x1b[E", kitty, {scan::keypad_5, 0}},
    {"\x1b[57404;129u", kitty, {scan::keypad_5, num}},
    {"\x1b[57419;2u", kitty, {scan::up, sh}},
    {"\x1b[57419;130u", kitty, {scan::up, sh | num}},
    {"\x1b[57419;5u", kitty, {scan::up, ctl}},
    {"\x1b[57407;133u", kitty, {scan::up, ctl | num}},
    {"\x1b[9u", kitty, {scan::tab, 0}},
    {"\x1b[9;2u", kitty, {scan::tab, sh}},
    {"\x1b[9;5u", kitty, {scan::tab, ctl}},
    {"\x1b[9;3u", kitty, {scan::tab, alt}},
    {"\x1b[9;129u", kitty, {scan::tab, num}},
    {"\x1b[9;130u", kitty, {scan::tab, sh | num}},
    {"\x1b[9;133u", kitty, {scan::tab, ctl | num}},
    {"\x1b[9;131u", kitty, {scan::tab, alt | num}},
    {"\x1b[9;6u", kitty, {scan::tab, sh | ctl}},
    {"\x1b[9;134u", kitty, {scan::tab, sh | ctl | num}},
    {"\x1b[9;65u", kitty, {scan::tab, caps}},
    {"\x1b[9;193u", kitty, {scan::tab, num | caps}},
    {"\x1b[13u", kitty, {scan::enter, 0}},
    {"\x1b[57414u", kitty, {scan::enter, 0, ext}},
    {"\x1b[13;129u", kitty, {scan::enter, num}},
    {"\x1b[57414;129u", kitty, {scan::enter, num, ext}},
    {"\x1b[97u", kitty, {scan::a, 0}},
    {"\x1b[97;129u", kitty, {scan::a, num}},
    {"\x1b[57441u", kitty, {scan::left_shift, 0}},
    {"\x1b[57442u", kitty, {scan::ctrl, 0}},
    {"\x1b[57443u", kitty, {scan::alt, 0}},
    {"\x1b[57441;129u", kitty, {scan::left_shift, num}},
    {"\x1b[57360u", kitty, {scan::num_lock, 0}},
    {"\x1b[57358;129u", kitty, {scan::caps_lock, num}},
    // kitty's legacy bytes and xterm
    {"\x1b[A", legacy, {scan::up, 0}},
    {"\x1b[B", legacy, {scan::down, 0}},
    {"\x1b[C", legacy, {scan::right, 0}},
    {"\x1b[D", legacy, {scan::left, 0}},
    {"\x1bOA", legacy, {scan::up, 0}},
    {"\x1bOD", legacy, {scan::left, 0}},
    {"8", legacy, {scan::up, num}},
    {"\t", legacy, {scan::tab, 0}},
    {"\x1b[Z", legacy, {scan::tab, sh}},
    {"\x1b\t", legacy, {scan::tab, alt}},
    {"\r", legacy, {scan::enter, 0}},
    {"\xc2\x89", legacy, {scan::tab, alt}},
    {"\x1bO2M", legacy, {scan::enter, sh, ext}},
    {"\x1b[27;5;9~", legacy, {scan::tab, ctl}},
    {"\x1b[27;3;9~", legacy, {scan::tab, alt}},
    {"\x1b[27;6;9~", legacy, {scan::tab, sh | ctl}},
    {"\x1b[27;2;13~", legacy, {scan::enter, sh}},
    {"\x1b[27;5;13~", legacy, {scan::enter, ctl}},
    // tmux
    {"\x1bOx", legacy, {scan::up, num}},
    {"\n", legacy, {scan::enter, 0, ext}},
    {"\x1b[9;5u", legacy, {scan::tab, ctl}},
    {"\x1b[13;2u", legacy, {scan::enter, sh}},
    // the keypad's arrows with Num Lock on in every legacy terminal
    {"2", legacy, {scan::down, num}},
    {"4", legacy, {scan::left, num}},
    {"6", legacy, {scan::right, num}},
    // the application keypad's digits (tmux under DECKPAM)
    {"\x1bOr", legacy, {scan::down, num}},
    {"\x1bOt", legacy, {scan::left, num}},
    {"\x1bOv", legacy, {scan::right, num}},
    // rxvt-unicode: Ctrl+keypad arrows, Shift+arrows
    {"\x1bOa", legacy, {scan::up, ctl}},
    {"\x1bOb", legacy, {scan::down, ctl}},
    {"\x1bOc", legacy, {scan::right, ctl}},
    {"\x1bOd", legacy, {scan::left, ctl}},
    {"\x1b[a", legacy, {scan::up, sh}},
    {"\x1b[b", legacy, {scan::down, sh}},
    {"\x1b[c", legacy, {scan::right, sh}},
    {"\x1b[d", legacy, {scan::left, sh}},
    // konsole and qterminal: Shift+Return
    {"\x1bOM", legacy, {scan::enter, sh}},
};

// Mapping rules beyond the measured examples.
const std::vector<KeyCase> mapped_keys = {
    {"\x1b[1;5A", legacy, {scan::up, ctl}},
    {"\x1b[1;2D", legacy, {scan::left, sh}},
    {"\x1b[1;3B", legacy, {scan::down, alt}},
    {"\x1b[1;5C", kitty, {scan::right, ctl, ext}},
    {"\x1b[H", legacy, {scan::home, 0}},
    {"\x1b[H", kitty, {scan::home, 0, ext}},
    {"\x1b[3~", legacy, {scan::del, 0}},
    {"\x1b[3;5~", kitty, {scan::del, ctl, ext}},
    {"\x1bOP", legacy, {scan::f1, 0}},
    {"\x1b[11~", legacy, {scan::f1, 0}},
    {"\x1b[1;5P", kitty, {scan::f1, ctl}},
    {"\x1b[13~", kitty, {scan::f3, 0}},
    {"\x1b[21~", legacy, {scan::f10, 0}},
    {"\x1b[24~", legacy, {scan::f12, 0}},
    {"\x1b[27u", kitty, {scan::esc, 0}},
    {"\x1b[127u", kitty, {scan::backspace, 0}},
    {"\x1b[97;1:2u", kitty, {scan::a, 0}},  // a repeat is a press
    {"\x1b[65;1u", legacy, {scan::a, sh}},
    {"a", legacy, {scan::a, 0}},
    {"A", legacy, {scan::a, sh}},
    {"!", legacy, {scan::digit_1, sh}},
    {" ", legacy, {scan::space, 0}},
    {"\x03", legacy, {scan::c, ctl}},
    {"\x7f", legacy, {scan::backspace, 0}},
    {"\x1b"
     "a",
     legacy,
     {scan::a, alt}},
    {"\x1b\r", legacy, {scan::enter, alt}},
    {"\x1b\x1b[A", legacy, {scan::up, alt}},
    {"\x1b[57399u", kitty, {scan::insert, 0}},
    {"\x1bOM", kitty, {scan::enter, 0, ext}},
    {"\x1b[57448u", kitty, {scan::ctrl, 0, ext}},
};

TEST(key_decoder_test, each_sequence_is_one_key) {
  for (const auto* table : {&measured_keys, &mapped_keys}) {
    for (const KeyCase& c : *table) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.mode == kitty ? " kitty" : " legacy"));
      Decoded d = decode_key(c.bytes, c.mode);
      EXPECT_EQ(d.status, S::key);
      EXPECT_EQ(d.used, c.bytes.size());
      // Widened to int because gtest prints a std::uint8_t as a character, which makes a failure
      // hard to read.
      EXPECT_EQ(int{d.key.scan}, int{c.key.scan});
      EXPECT_EQ(int{d.key.shift}, int{c.key.shift});
      EXPECT_EQ(d.key.extended, c.key.extended);
    }
  }
}

TEST(key_decoder_test, terminal_forms_count_in_legacy_mode_only_and_take_alt) {
  // With Num Lock on, a legacy terminal sends a keypad arrow as a plain digit, so "8" decodes to
  // up with the Num Lock bit. Under kitty the keypad has codes of its own, so the same byte is the
  // digit key. An ESC in front adds Alt to the legacy forms, giving Num Lock and Alt for "\x1b8".
  const std::vector<KeyCase> cases = {
      {"8", kitty, {scan::digit_8, 0}},
      {"2", kitty, {scan::digit_1 + 1, 0}},
      {"\x1b"
       "8",
       legacy,
       {scan::up, num | alt}},
      {"\x1b\x1bOa", legacy, {scan::up, ctl | alt}},
      {"\x1b\n", legacy, {scan::enter, alt, ext}},
      {"\x1bOx", kitty, {scan::up, num}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.mode == kitty ? " kitty" : " legacy"));
    Decoded d = decode_key(c.bytes, c.mode);
    EXPECT_EQ(d.status, S::key);
    EXPECT_EQ(d.used, c.bytes.size());
    EXPECT_EQ(d.key, c.key);
  }
  // Under the kitty protocol no terminal sends these; they are no key of rxvt-unicode there.
  for (std::string bytes : {"\x1bOa", "\x1b[d"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(decode_key(bytes, kitty).status, S::not_mine);
    // The same bytes are a key in legacy mode, which shows that the mode and not the form of the
    // sequence rejects them above.
    EXPECT_EQ(decode_key(bytes, legacy).status, S::key);
  }
}

TEST(key_decoder_test, every_proper_prefix_of_a_sequence_needs_more) {
  for (const KeyCase& c : measured_keys) {
    // Sequences of two or more bytes starting with ESC or a UTF-8 lead byte remain. A single byte
    // is complete and has no proper prefix to try.
    bool plain = static_cast<unsigned char>(c.bytes[0]) < 0x80 && c.bytes[0] != '\x1b';
    if (c.bytes.size() < 2 || plain) continue;
    for (std::size_t n = 1; n < c.bytes.size(); ++n) {
      SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, n)));
      // The final argument is left out, so the decoder has to ask for more. With it set, a lone
      // ESC would be the Esc key instead.
      EXPECT_EQ(decode_key(c.bytes.substr(0, n), c.mode).status, S::need_more);
    }
  }
}

TEST(key_decoder_test, a_key_followed_by_more_bytes_uses_only_its_own) {
  for (const KeyCase& c : measured_keys) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // The added carriage return is a key itself, so using too many bytes would swallow a key
    // press. "\x1b[9u\r" has to report 4 bytes used out of 5.
    Decoded d = decode_key(c.bytes + "\r", c.mode);
    EXPECT_EQ(d.status, S::key);
    EXPECT_EQ(d.used, c.bytes.size());
  }
}

// One call to decode_key and its result. Setting final means that the escape timer ran out, so no
// more bytes will complete the input; in_paste means that an earlier call left a paste open.
struct OtherCase {
  std::string bytes;
  bool final;
  bool in_paste;
  S status;
  std::size_t used;
  // Compared only when the status is key; the paste flag below only when it is paste.
  KeyCode key{};
  bool paste_open = false;
};

TEST(key_decoder_test, replies_pastes_timeouts_and_garbage) {
  // The used count shows what stays for the next call. In "\x1b[200~ab\x1b[20" the opening marker
  // and "ab" make 8 bytes, and the last 4 are kept because they may begin the closing marker. A
  // control byte inside a sequence ends it unread, so "\x1b[1\x01A" uses 3. A sequence that never
  // ends is dropped in parts: of the 83 bytes with eighty digits, one call takes 64.
  const std::vector<OtherCase> cases = {
      // query replies, on time or late
      {"\x1b[?0u", false, false, S::flags_reply, 5},
      {"\x1b[?9u", false, false, S::flags_reply, 5},
      {"\x1b[?62;c", false, false, S::attributes_reply, 7},
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", false, false, S::attributes_reply, 35},
      {"\x1b[?1;2c\t", false, false, S::attributes_reply, 7},
      {"\x1b[>1;4000;29c", false, false, S::attributes_reply, 13},
      // a lone ESC: waits, then is the Esc key once the timer ran out
      {"\x1b", false, false, S::need_more, 0},
      {"\x1b", true, false, S::key, 1, {scan::esc, 0}},
      {"\x1b\x1b", false, false, S::need_more, 0},
      {"\x1b\x1b", true, false, S::key, 2, {scan::esc, alt}},
      {"\x1b[", false, false, S::need_more, 0},
      {"\x1b[", true, false, S::key, 2, {scan::left_bracket, alt}},
      {"\x1bO", true, false, S::key, 2, {scan::o, sh | alt}},
      {"\x1b[1;", true, false, S::not_mine, 4},
      {"\x1b\xff", false, false, S::key, 1, {scan::esc, 0}},
      {"\x1b\x1b[200~", false, false, S::key, 1, {scan::esc, 0}},
      // pastes are dropped whole, however they arrive
      {"\x1b[200~a\tb\r\n\x1b[201~\t", false, false, S::paste, 17},
      {"\x1b[200~ab", false, false, S::paste, 8, {}, true},
      {"\x1b[200~ab\x1b[20", false, false, S::paste, 8, {}, true},
      {"\t\r\x1b[20", false, true, S::paste, 2, {}, true},
      {"\x1b[20", true, true, S::need_more, 0},
      {"x\x1b[201~\t", false, true, S::paste, 7},
      {"\x1b[201~", false, false, S::not_mine, 6},
      // garbage and sequences of no key
      {"\xff", false, false, S::not_mine, 1},
      {"\x80", false, false, S::not_mine, 1},
      {"\xc2", false, false, S::need_more, 0},
      {"\xc2", true, false, S::not_mine, 1},
      {"\xc2"
       "a",
       false, false, S::not_mine, 1},
      {"\xe2\x82\xac", false, false, S::not_mine, 3},
      {"\x1b[1106352;2u", false, false, S::not_mine, 12},
      {"\x1b[97;1:3u", false, false, S::not_mine, 9},
      {"\x1b[999~", false, false, S::not_mine, 6},
      {"\x1b[<0;10;5M", false, false, S::not_mine, 10},
      {"\x1b[2$y", false, false, S::not_mine, 5},
      {"\x1b[1\x01"
       "A",
       false, false, S::not_mine, 3},
      {"\x1b[1;2;3;4;5A", false, false, S::not_mine, 12},
      {"\x1b[57415u", false, false, S::not_mine, 8},
      {"\x1b[" + std::string(80, '1') + "A", false, false, S::not_mine, 64},
      {"\x1bO9", true, false, S::not_mine, 3},
      {"\x1bOX", false, false, S::not_mine, 3},
      {"", false, false, S::need_more, 0},
  };
  for (const OtherCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.final ? " final" : "") +
                 (c.in_paste ? " in paste" : ""));
    // Replies, pastes and garbage mean the same under either keyboard mode, so one expected result
    // serves both.
    for (KeyboardMode mode : {legacy, kitty}) {
      Decoded d = decode_key(c.bytes, mode, c.final, c.in_paste);
      EXPECT_EQ(d.status, c.status);
      EXPECT_EQ(d.used, c.used);
      if (c.status == S::key) {
        EXPECT_EQ(d.key, c.key);
      }
      if (c.status == S::paste) {
        EXPECT_EQ(d.paste_open, c.paste_open);
      }
    }
  }
}

TEST(key_decoder_test, modifiers_map_to_the_pc_shift_state) {
  // The parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Caps Lock 64 and Num Lock 128.
  // So 193 = 1 + 64 + 128 gives both locks. The bits 8, 16 and 32 have no PC counterpart, so 9, 17
  // and 33 give 0. A parameter of 0 counts as no modifiers instead of wrapping round below zero.
  const std::vector<std::pair<std::uint32_t, int>> cases = {
      {0, 0},     {1, 0},     {2, sh},           {3, alt},
      {5, ctl},   {9, 0},     {17, 0},           {33, 0},
      {65, caps}, {129, num}, {193, num | caps}, {256, sh | alt | ctl | caps | num},
  };
  for (auto [parameter, shift] : cases) {
    SCOPED_TRACE(parameter);
    EXPECT_EQ(int{shift_state_from_modifiers(parameter)}, shift);
  }
}

// What a stream gives its sink, one word an item.
std::string describe(const Decoded& d) {
  // Keys read as scan code, slash, shift state, so up with Num Lock is "72/32", with an "e" added
  // for an extended key. An open paste is marked with dots to tell it from the piece that closes
  // it.
  switch (d.status) {
    case S::key:
      return std::to_string(d.key.scan) + "/" + std::to_string(d.key.shift) +
             (d.key.extended ? "e" : "");
    case S::flags_reply:
      return "flags";
    case S::attributes_reply:
      return "attributes";
    case S::paste:
      return d.paste_open ? "paste..." : "paste";
    case S::not_mine:
      return "drop";
    case S::need_more:
      return "?";
  }
  return "";
}

struct StreamCase {
  const char* name;
  KeyboardMode mode;
  std::vector<std::string> pieces;  // "" is the escape timer running out
  std::string expected;
};

TEST(key_decoder_test, a_stream_decodes_sequences_split_anywhere) {
  // The expected text shows where the pieces join. In the split paste, "\x1b[20" is held back,
  // "0~x\t\r" completes the opening marker and gives "paste...", the next piece gives another and
  // holds "\x1b[2", and "01~" closes the paste. The Enter after it is a key again, while the tabs
  // and returns inside are not.
  const std::vector<StreamCase> cases = {
      {"keys in one piece", kitty, {"\x1b[57419u\x1b[9u\x1b[13u"}, "72/0 15/0 28/0"},
      {"a sequence split in three", kitty, {"\x1b", "[574", "07;129u"}, "72/32"},
      {"a lone ESC with the timer", legacy, {"\x1b", ""}, "1/0"},
      {"a lone ESC without the timer waits", legacy, {"\x1b"}, ""},
      {"ESC then a sequence after the timer", legacy, {"\x1b", "", "\x1b[A"}, "1/0 72/0"},
      {"ESC and a key in one piece is Alt", legacy, {"\x1b\t"}, "15/8"},
      {"late replies among keys",
       legacy,
       {"\t\x1b[?0", "u\x1b[?62;c\r"},
       "15/0 flags attributes 28/0"},
      {"a paste split across pieces",
       legacy,
       {"\t\x1b[20", "0~x\t\r", "\ty\x1b[2", "01~\r"},
       "15/0 paste... paste... paste 28/0"},
      {"a paste survives the timer",
       legacy,
       {"\x1b[200~\t\x1b[2", "", "01~\t"},
       "paste... paste 15/0"},
      {"garbage between keys", legacy, {"\xff\t\x1b[999~\r"}, "drop 15/0 drop 28/0"},
      {"an unfinished CSI at the timer", legacy, {"\x1b[1;", "", "\r"}, "drop 28/0"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyStream stream(c.mode);
    std::string seen;
    // Items are joined in the order they arrive, so one string comparison checks their kind,
    // number and order.
    auto sink = [&](const Decoded& d) { seen += (seen.empty() ? "" : " ") + describe(d); };
    for (const std::string& piece : c.pieces) {
      if (piece.empty()) {
        // Guards the table itself: a timer step makes sense only where bytes are held back or a
        // paste is open.
        EXPECT_TRUE(stream.waiting() || stream.in_paste());
        stream.expire(sink);
      } else {
        stream.feed(piece, sink);
      }
    }
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(key_decoder_test, the_stream_waits_only_on_an_unfinished_sequence) {
  KeyStream stream;
  // The sink is left empty here, as the test asks about the stream's state and not about the keys
  // it decodes.
  stream.feed("\t", {});
  EXPECT_FALSE(stream.waiting());
  // "\x1b[1" could still become many keys, so the stream waits. The next piece completes it to
  // "\x1b[1;5A", which is Ctrl+up, and nothing is left to wait for.
  stream.feed("\x1b[1", {});
  EXPECT_TRUE(stream.waiting());
  stream.feed(";5A", {});
  EXPECT_FALSE(stream.waiting());
  // Part of a possible closing marker is held back here, yet waiting() is false. Code that needs
  // to know whether a paste is open has to ask in_paste().
  stream.feed("\x1b[200~\x1b[2", {});
  EXPECT_FALSE(stream.waiting());  // a paste never times out
  EXPECT_TRUE(stream.in_paste());
}

TEST(key_decoder_test, ctrl_z_decodes_to_the_stop_key_in_either_mode) {
  struct Case {
    std::string bytes;
    KeyboardMode mode;
    bool stops;
  };
  // Code 122 is the letter z. Ctrl stops with or without Shift and the locks: 6 is 1 + Shift 1 +
  // Ctrl 4, 69 is 1 + 4 + Caps Lock 64, and 133 is 1 + 4 + Num Lock 128. Adding Alt, as in 7 = 1 +
  // 2 + 4, makes it an ordinary key.
  const Case cases[] = {
      {"\x1a", legacy, true},         {"\x1b[122;5u", kitty, true},
      {"\x1b[122;6u", kitty, true},   {"\x1b[122;69u", kitty, true},
      {"\x1b[122;133u", kitty, true}, {"\x1b\x1a", legacy, false},  // Alt+Ctrl+Z
      {"\x1b[122;7u", kitty, false},  {"\x1b[122u", kitty, false},
      {"z", legacy, false},           {"\x03", legacy, false},  // Ctrl-C stays a key
      {"\x1b[99;5u", kitty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Decoded d = decode_key(c.bytes, c.mode, true);
    // Fatal, because the key looked at below means something only when a key was decoded.
    ASSERT_EQ(d.status, S::key);
    EXPECT_EQ(is_stop_key(d.key), c.stops);
  }
}

}  // namespace
}  // namespace keldra
