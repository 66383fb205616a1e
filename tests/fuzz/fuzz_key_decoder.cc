// Feeds arbitrary bytes to the key decoder, whole and in pieces, and checks the rules
// every answer keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/key_decoder.hh"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldra;
  if (size == 0) return 0;
  // The first byte picks the mode, the flags and the piece length for the stream.
  const std::uint8_t control = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const KeyboardMode mode = control & 1 ? KeyboardMode::kitty : KeyboardMode::legacy;
  const bool final = control & 2;
  const bool in_paste = control & 4;

  Decoded d = decode_key(bytes, mode, final, in_paste);
  check(d.used <= bytes.size());
  if (d.status == DecodeStatus::need_more) {
    check(d.used == 0);
    // Once the timer ran out only an open paste may still wait.
    check(!final || in_paste || bytes.empty());
  } else {
    check(d.used > 0);
  }
  if (d.status == DecodeStatus::key) check(d.key.scan > 0 && d.key.scan < 128);
  if (d.status == DecodeStatus::key) check((d.key.shift & ~shift_bit::keyboard) == 0);

  // The same bytes in pieces give the same items as in one piece, once the timer
  // has run out at the end.
  std::size_t piece = (control >> 3) + 1;
  std::string whole, split;
  auto into = [](std::string& out) {
    return [&out](const Decoded& item) {
      // A paste is reported in as many items as it arrived in pieces: count it once.
      bool more_paste = item.status == DecodeStatus::paste && out.size() >= 4 &&
                        out[out.size() - 4] == static_cast<char>(DecodeStatus::paste);
      if (more_paste) return;
      out += static_cast<char>(item.status);
      out += static_cast<char>(item.key.scan);
      out += static_cast<char>(item.key.shift);
      out += static_cast<char>(item.key.extended);
    };
  };
  KeyStream one(mode), many(mode);
  one.feed(bytes, into(whole));
  one.expire(into(whole));
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    many.feed(bytes.substr(at, piece), into(split));
  }
  many.expire(into(split));
  check(!one.waiting() && !many.waiting());
  check(whole == split);
  return 0;
}
