// The DOS host's clock: the BIOS tick count at 0040h:006Ch, 18.2 ticks a second.
#include "host/clock.hh"

#include "host/dos/dos_calls.hh"

namespace keldra::host {
namespace {

constexpr std::int64_t ticks_a_day = 0x1800B0;

std::int64_t ticks() {
  return dos::peek_word(0x40, 0x6C) | (static_cast<std::int64_t>(dos::peek_word(0x40, 0x6E)) << 16);
}

}  // namespace

std::int64_t monotonic_ms() {
  // The count starts again at midnight; a day is added each time it went back.
  static std::int64_t last = 0;
  static std::int64_t days = 0;
  std::int64_t now = ticks();
  if (now < last) ++days;
  last = now;
  return (days * ticks_a_day + now) * 10000 / 182;
}

void sleep_ms(int ms) {
  std::int64_t end = monotonic_ms() + ms;
  while (monotonic_ms() < end) {
    // Waits for the next interrupt, the tick's among them.
    asm volatile("sti\n\thlt");
  }
}

}  // namespace keldra::host
