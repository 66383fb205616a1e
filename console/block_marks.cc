/*
 * Picks how a request's bytes are marked and how set bits are counted, and names each way. Both
 * choices go through processor_runs(), which joins what the build compiled in with what the
 * processor reports, and fall back to portable.
 */
#include "console/block_marks.hh"

#include "base/processor.hh"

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
      return processor_has_avx2();
#endif
    // A kind whose case the build leaves out lands here and is refused.
    default:
      return false;
  }
}

MarkKind chosen_mark_kind() {
  // Widest first: an AVX2 processor would pass the SSE2 test too.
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
      return processor_has_popcnt();
#endif
    default:
      return false;
  }
}

// Independent of the marking choice: POPCNT without AVX2 gives sse2 marks with hardware counts.
CountKind chosen_count_kind() {
  return processor_runs(CountKind::hardware) ? CountKind::hardware : CountKind::portable;
}

}  // namespace keldra
