// What the processor offers, from the C library's own look at it, made at the program's
// start: asking the processor again (cpuid) traps to the hypervisor in a virtual machine.
// The C library also honours its tunables here (glibc.cpu.hwcaps=-AVX2,-POPCNT turns
// them off).
#pragma once

#if defined(__x86_64__)
// glibc's header; it is C only for clang, which lacks _Bool in C++.
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KELDRA_LIBC_CPU_FEATURES 1
#endif
#endif

namespace keldra {

#if defined(__x86_64__)
inline bool processor_has_avx2() {
#if defined(KELDRA_LIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return __builtin_cpu_supports("avx2");
#endif
}

inline bool processor_has_popcnt() {
#if defined(KELDRA_LIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(POPCNT);
#else
  return __builtin_cpu_supports("popcnt");
#endif
}
#endif

}  // namespace keldra
