#include "console/block_marks.hh"

#if defined(__x86_64__)
// The C library's own look at the processor, where it offers one (glibc; its header is
// C only for clang, which lacks _Bool in C++).
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KELDRA_LIBC_CPU_FEATURES 1
#endif
#endif

namespace keldra {

std::string_view mark_kind_name(MarkKind kind) {
  switch (kind) {
    case MarkKind::portable:
      return "portable";
    case MarkKind::sse2:
      return "sse2";
    case MarkKind::avx2:
      return "avx2";
  }
  return "portable";
}

bool processor_runs(MarkKind kind) {
  switch (kind) {
    case MarkKind::portable:
#if defined(__SSE2__)
    case MarkKind::sse2:  // every x86-64 processor has SSE2
#endif
      return true;
#if defined(__x86_64__)
    case MarkKind::avx2:
      // From the C library's look at the processor, made at the start (asking the processor
      // itself traps to the hypervisor in a virtual machine); its tunables turn it off
      // (glibc.cpu.hwcaps=-AVX2).
#if defined(KELDRA_LIBC_CPU_FEATURES)
      return CPU_FEATURE_ACTIVE(AVX2);
#else
      return __builtin_cpu_supports("avx2");
#endif
#endif
    default:
      return false;
  }
}

MarkKind chosen_mark_kind() {
  if (processor_runs(MarkKind::avx2)) return MarkKind::avx2;
  if (processor_runs(MarkKind::sse2)) return MarkKind::sse2;
  return MarkKind::portable;
}

std::string_view count_kind_name(CountKind kind) {
  switch (kind) {
    case CountKind::portable:
      return "portable";
    case CountKind::hardware:
      return "hardware";
  }
  return "portable";
}

bool processor_runs(CountKind kind) {
  switch (kind) {
    case CountKind::portable:
      return true;
#if defined(__x86_64__)
    case CountKind::hardware:
      // From the same look as AVX2's (glibc.cpu.hwcaps=-POPCNT turns it off).
#if defined(KELDRA_LIBC_CPU_FEATURES)
      return CPU_FEATURE_ACTIVE(POPCNT);
#else
      return __builtin_cpu_supports("popcnt");
#endif
#endif
    default:
      return false;
  }
}

CountKind chosen_count_kind() {
  return processor_runs(CountKind::hardware) ? CountKind::hardware : CountKind::portable;
}

}  // namespace keldra
