// The POSIX host's clock.
#include "host/clock.hh"

#include <ctime>

namespace keldra::host {

std::int64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

void sleep_ms(int ms) {
  // nanosleep rejects a nanosecond part of a second or more, so 1500 becomes 1 s and 500,000,000
  // ns.
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  ::nanosleep(&ts, nullptr);
}

}  // namespace keldra::host
