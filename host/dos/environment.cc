// The DOS host's environment: the block whose segment the program's prefix holds at 2Ch,
// "NAME=value" strings each ended by 00h, the block ended by an empty one.
#include "host/environment.hh"

#include <string>

#include "host/dos/dos_calls.hh"

namespace keldra::host {

std::vector<std::string_view> environment() {
  // The block lies outside the program's segment: it is copied in once, and the entries
  // view the copy, which lives to the end of the run.
  static std::string block;
  std::vector<std::string_view> entries;
  auto segment = static_cast<std::uint16_t>(dos::dos_psp[0x2C] | (dos::dos_psp[0x2D] << 8));
  if (segment == 0) return entries;
  if (block.empty()) {
    // At most 32 KB; a block without its empty string ends there.
    for (std::uint16_t at = 0; at < 0x8000; ++at) {
      char c = static_cast<char>(dos::peek_byte(segment, at));
      if (c == '\0' && (block.empty() || block.back() == '\0')) break;
      block += c;
    }
  }
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\0', start);
    if (end == std::string::npos) end = block.size();
    entries.emplace_back(block.data() + start, end - start);
    start = end + 1;
  }
  return entries;
}

}  // namespace keldra::host
