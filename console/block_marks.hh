// The check's marks of a request: one bit a byte for the bytes that end or break a line, the
// semicolons and the blanks, and how many semicolons and blanks come before each 64-byte
// word; made a whole request at once, the widest way the processor allows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/text_files.hh"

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

// Marks the first `count` bytes (at most a request's) of `bytes` into `marks` the way
// `kind` (one that processor_runs()) does: every bit past `count` is cleared, and `nuls`
// tells whether a 00h is among them. The counts before each word are left as they were.
void mark_block(MarkKind kind, const unsigned char* bytes, std::size_t count, BlockMarks& marks);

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

// Counts the semicolons and blanks of `marks` before each word, and in all, the way `kind`
// (one that processor_runs()) counts bits.
void count_marks(CountKind kind, BlockMarks& marks);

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

}  // namespace keldra
