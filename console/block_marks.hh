// The check's marks of a request: one bit a byte for the bytes that end or break a line, the
// semicolons and the blanks, and how many semicolons and blanks come before each 64-byte
// word; made a whole request at once, the widest way the processor allows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/text_files.hh"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace keldra {

// What the reader marks in each request, one bit a byte in 64-byte words: the bytes that
// line reading treats apart or that end a line (CR, LF, 00h, 1Ah), the semicolons and the
// blanks, each with three clear words past the request's, so that a look a few words ahead
// needs no test of the end; and how many semicolons and blanks come before each word.
struct BlockMarks {
  static constexpr std::size_t words = file_buffer_size / 64;
  std::array<std::uint64_t, words + 3> stops{};
  std::array<std::uint64_t, words + 3> semicolons{};
  std::array<std::uint64_t, words + 3> blanks{};
  std::array<std::uint16_t, words + 1> semicolons_before{};
  std::array<std::uint16_t, words + 1> blanks_before{};
  std::uint64_t nuls = 0;  // any 00h in the request
};

// The ways of marking a request. Each makes the same marks; they differ only in how many
// bytes a step takes.
enum class MarkKind : std::uint8_t {
  portable,  // a byte a step, on every processor
  sse2,      // sixteen bytes a step (every x86-64 processor)
  avx2,      // thirty-two bytes a step over a whole request (x86-64 with AVX2)
};

inline constexpr std::array<MarkKind, 3> every_mark_kind{MarkKind::portable, MarkKind::sse2,
                                                         MarkKind::avx2};

// "portable", "sse2" or "avx2".
std::string_view mark_kind_name(MarkKind kind);

// Whether this build and this processor can run `kind`.
bool processor_runs(MarkKind kind);

// The kind the check takes on this processor: the widest it runs.
MarkKind chosen_mark_kind();

// The ways of counting the bits of a word.
enum class CountKind : std::uint8_t {
  portable,  // additions of neighbouring counts, on every processor
  hardware,  // the processor's own count (POPCNT), which an x86-64 processor may lack
};

inline constexpr std::array<CountKind, 2> every_count_kind{CountKind::portable,
                                                           CountKind::hardware};

// "portable" or "hardware".
std::string_view count_kind_name(CountKind kind);

// Whether this build and this processor can run `kind`.
bool processor_runs(CountKind kind);

// The count the check takes on this processor: its own where it has one.
CountKind chosen_count_kind();

// The bits set in `bits`: by the processor's own count (`hardware`; only in a function built
// for POPCNT on x86-64, where it may be missing), or by additions of neighbouring counts.
template <bool hardware>
[[gnu::always_inline]] inline std::size_t bit_count(std::uint64_t bits) {
  if constexpr (hardware) return static_cast<std::size_t>(__builtin_popcountll(bits));
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
}

// Each kind's marking and count, inline: the check's reading takes them into its own code,
// and the tests call each kind by name.

// The marks of words `w` up to the request's end of the first `count` bytes, a byte a step;
// a 00h among them sets `nuls`.
inline void mark_words_portable(const unsigned char* bytes, std::size_t count, std::size_t w,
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
inline void mark_block_sse2(const unsigned char* bytes, std::size_t count, BlockMarks& marks) {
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
__attribute__((target("avx2"))) inline void mark_whole_block_avx2(const unsigned char* bytes,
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
__attribute__((target("popcnt"))) inline void count_marks_popcnt(BlockMarks& marks) {
  count_marks_by<true>(marks);
}
#endif

// Marks the first `count` bytes (at most a request's) of `bytes` into `marks` the way
// `kind` (one that processor_runs()) does: every bit past `count` is cleared, and `nuls`
// tells whether a 00h is among them. The counts before each word are left as they were.
inline void mark_block(MarkKind kind, const unsigned char* bytes, std::size_t count,
                       BlockMarks& marks) {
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

// Counts the semicolons and blanks of `marks` before each word, and in all, the way `kind`
// (one that processor_runs()) counts bits.
inline void count_marks(CountKind kind, BlockMarks& marks) {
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
