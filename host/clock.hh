// The clock: a monotonic time in milliseconds, and sleeping.
#pragma once

#include <cstdint>

namespace keldra::host {

// Milliseconds from some fixed moment; never goes back.
std::int64_t monotonic_ms();

// Sleeps for `ms` milliseconds; a signal may end it early.
void sleep_ms(int ms);

}  // namespace keldra::host
