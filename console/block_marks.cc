#include "console/block_marks.hh"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// The C library's own look at the processor, where it offers one (glibc; its header is
// C only for clang, which lacks _Bool in C++).
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KELDRA_LIBC_CPU_FEATURES 1
#endif
#endif

#include <algorithm>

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

namespace {

// The marks of words `w` up to the request's end of the first `count` bytes, a byte a step;
// a 00h among them sets `nuls`.
void mark_words_portable(const unsigned char* bytes, std::size_t count, std::size_t w,
                         BlockMarks& marks) {
  for (; w < BlockMarks::words; ++w) {
    std::uint64_t stops = 0, semicolons = 0, blanks = 0;
    for (std::size_t i = 64 * w; i < std::min(count, 64 * w + 64); ++i) {
      std::uint64_t bit = std::uint64_t{1} << (i % 64);
      unsigned char b = bytes[i];
      if (b == 0x0D || b == 0x0A || b == 0x1A || b == 0x00) stops |= bit;
      if (b == ';') semicolons |= bit;
      if (b == ' ') blanks |= bit;
      if (b == 0x00) marks.nuls = 1;
    }
    marks.stops[w] = stops;
    marks.semicolons[w] = semicolons;
    marks.blanks[w] = blanks;
  }
}

#if defined(__SSE2__)
// The marks of the whole words of the first `count` bytes sixteen bytes a step, the rest a
// byte a step.
void mark_block_sse2(const unsigned char* bytes, std::size_t count, BlockMarks& marks) {
  std::size_t w = 0;
  std::size_t whole = count / 64;
  const __m128i cr = _mm_set1_epi8(0x0D), lf = _mm_set1_epi8(0x0A);
  const __m128i sub = _mm_set1_epi8(0x1A), nul = _mm_setzero_si128();
  const __m128i semicolon = _mm_set1_epi8(';'), blank = _mm_set1_epi8(' ');
  __m128i nuls = _mm_setzero_si128();
  for (; w < whole; ++w) {
    std::uint64_t stops = 0, semicolons = 0, blanks = 0;
    for (int part = 0; part < 4; ++part) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 64 * w + 16 * part));
      __m128i is_nul = _mm_cmpeq_epi8(v, nul);
      nuls = _mm_or_si128(nuls, is_nul);
      __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, sub), is_nul));
      int shift = 16 * part;
      stops |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop))) << shift;
      semicolons |= static_cast<std::uint64_t>(
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, semicolon))))
                    << shift;
      blanks |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
                << shift;
    }
    marks.stops[w] = stops;
    marks.semicolons[w] = semicolons;
    marks.blanks[w] = blanks;
  }
  marks.nuls = _mm_movemask_epi8(nuls) != 0 ? 1 : 0;
  mark_words_portable(bytes, count, w, marks);
}
#endif

#if defined(__x86_64__)
// The marks of a whole request, thirty-two bytes a step.
__attribute__((target("avx2"))) void mark_whole_block_avx2(const unsigned char* bytes,
                                                           BlockMarks& marks) {
  const __m256i cr = _mm256_set1_epi8(0x0D), lf = _mm256_set1_epi8(0x0A);
  const __m256i sub = _mm256_set1_epi8(0x1A), nul = _mm256_setzero_si256();
  const __m256i semicolon = _mm256_set1_epi8(';'), blank = _mm256_set1_epi8(' ');
  __m256i nuls = _mm256_setzero_si256();
  auto bits = [](__m256i v) __attribute__((target("avx2"))) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))};
  };
  for (std::size_t w = 0; w < BlockMarks::words; ++w) {
    std::uint64_t stops = 0, semicolons = 0, blanks = 0;
    for (int part = 0; part < 2; ++part) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w + 32 * part));
      __m256i is_nul = _mm256_cmpeq_epi8(v, nul);
      nuls = _mm256_or_si256(nuls, is_nul);
      __m256i stop =
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)),
                          _mm256_or_si256(_mm256_cmpeq_epi8(v, sub), is_nul));
      int shift = 32 * part;
      stops |= bits(stop) << shift;
      semicolons |= bits(_mm256_cmpeq_epi8(v, semicolon)) << shift;
      blanks |= bits(_mm256_cmpeq_epi8(v, blank)) << shift;
    }
    marks.stops[w] = stops;
    marks.semicolons[w] = semicolons;
    marks.blanks[w] = blanks;
  }
  marks.nuls = _mm256_movemask_epi8(nuls) != 0 ? 1 : 0;
}
#endif

// Counts the semicolons and blanks before each word of the marks.
template <bool hardware>
[[gnu::always_inline]] inline void count_marks_by(BlockMarks& marks) {
  std::uint16_t semicolons = 0, blanks = 0;
  for (std::size_t w = 0; w < BlockMarks::words; ++w) {
    marks.semicolons_before[w] = semicolons;
    marks.blanks_before[w] = blanks;
    semicolons = static_cast<std::uint16_t>(semicolons + bit_count<hardware>(marks.semicolons[w]));
    blanks = static_cast<std::uint16_t>(blanks + bit_count<hardware>(marks.blanks[w]));
  }
  marks.semicolons_before[BlockMarks::words] = semicolons;
  marks.blanks_before[BlockMarks::words] = blanks;
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) void count_marks_popcnt(BlockMarks& marks) {
  count_marks_by<true>(marks);
}
#endif

}  // namespace

void mark_block(MarkKind kind, const unsigned char* bytes, std::size_t count, BlockMarks& marks) {
  switch (kind) {
    case MarkKind::avx2:
#if defined(__x86_64__)
      // A short request (the file's last) takes the SSE2 way: AVX2 marks whole requests.
      if (count == file_buffer_size) {
        mark_whole_block_avx2(bytes, marks);
        return;
      }
      [[fallthrough]];
#endif
    case MarkKind::sse2:
#if defined(__SSE2__)
      mark_block_sse2(bytes, count, marks);
      return;
#endif
    case MarkKind::portable:
      break;
  }
  marks.nuls = 0;
  mark_words_portable(bytes, count, 0, marks);
}

void count_marks(CountKind kind, BlockMarks& marks) {
#if defined(__x86_64__)
  if (kind == CountKind::hardware) {
    count_marks_popcnt(marks);
    return;
  }
#endif
  static_cast<void>(kind);
  count_marks_by<false>(marks);
}

}  // namespace keldra
