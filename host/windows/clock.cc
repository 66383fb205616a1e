// The Windows host's clock.
#include "host/clock.hh"

#include <windows.h>

namespace keldra::host {

std::int64_t monotonic_ms() {
  return static_cast<std::int64_t>(::GetTickCount64());
}

void sleep_ms(int ms) {
  ::Sleep(static_cast<DWORD>(ms));
}

}  // namespace keldra::host
