// What this processor, and the system for it, runs, asked of the processor itself (cpuid,
// and xgetbv for the system saving the wide registers), apart from how the programs ask (the
// C library's look at the processor): the tests of a choice of fast path compare the two.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>

#include <cstdlib>
#include <string_view>
#endif

namespace keldra::processor {

#if defined(__x86_64__)
// Whether GLIBC_TUNABLES turns `feature` off (glibc.cpu.hwcaps=-AVX2,-POPCNT), as the C
// library does for the programs.
inline bool turned_off(std::string_view feature) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr) return false;
  std::string_view text(tunables);
  for (std::size_t at = text.find(feature); at != std::string_view::npos;
       at = text.find(feature, at + 1)) {
    if (at > 0 && text[at - 1] == '-') return true;
  }
  return false;
}

// AVX2, with the system saving its registers.
inline bool has_avx2() {
  if (turned_off("AVX2")) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned osxsave = 1U << 27, avx = 1U << 28;
  if ((ecx & osxsave) == 0 || (ecx & avx) == 0) return false;
  unsigned saved_low = 0, saved_high = 0;
  __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
  const unsigned sse_and_avx_state = 0x6;
  if ((saved_low & sse_and_avx_state) != sse_and_avx_state) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned avx2 = 1U << 5;
  return (ebx & avx2) != 0;
}

// The processor's own count of a word's bits (POPCNT).
inline bool has_popcnt() {
  if (turned_off("POPCNT")) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned popcnt = 1U << 23;
  return (ecx & popcnt) != 0;
}
#endif

}  // namespace keldra::processor
