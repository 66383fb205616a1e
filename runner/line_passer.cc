#include "runner/line_passer.hh"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "base/letters.hh"
#include "base/processor.hh"
#include "shared/error_stop.hh"

namespace keldra {

std::string_view passer_kind_name(PasserKind kind) {
  switch (kind) {
    case PasserKind::bytewise:
      return "bytewise";
    case PasserKind::sse2:
      return "sse2";
    case PasserKind::avx2:
      return "avx2";
  }
  return "bytewise";
}

bool processor_runs(PasserKind kind) {
  switch (kind) {
    case PasserKind::bytewise:
#if defined(__x86_64__)
    case PasserKind::sse2:  // every x86-64 processor has SSE2
#endif
      return true;
#if defined(__x86_64__)
    case PasserKind::avx2:
      return processor_has_avx2();
#endif
    default:
      return false;
  }
}

PasserKind chosen_passer_kind() {
#if defined(KELDRA_BYTEWISE_PASSER)
  // A build for the tests: the bytewise passer on every processor.
  return PasserKind::bytewise;
#else
  if (processor_runs(PasserKind::avx2)) return PasserKind::avx2;
  if (processor_runs(PasserKind::sse2)) return PasserKind::sse2;
  return PasserKind::bytewise;
#endif
}

namespace {

// Watches one library line go by during the search. It charges the line to the text memory
// as the current line, compares the name field with the module name as it passes, and keeps
// the line's bytes only while the line can still be the matching one, so that the search
// copies no more than the name's length of a line that does not match.
struct SearchSink final : LineSink {
  SearchSink(TextMemory& memory, std::string_view name) : module_name(name), line_charge(memory) {}

  void take(std::string_view run) override {
    line_charge.grow(run.size());
    if (!has_semicolon) {
      std::size_t semicolon = run.find(';');
      std::string_view head = run.substr(0, semicolon);
      if (may_match) {
        if (name_length + head.size() > module_name.size()) {
          may_match = false;
        } else {
          for (std::size_t i = 0; i < head.size() && may_match; ++i) {
            may_match = upper_letter(head[i]) == module_name[name_length + i];
          }
        }
      }
      name_length += head.size();
      if (semicolon != std::string_view::npos) {
        has_semicolon = true;
        may_match = may_match && name_length == module_name.size();
      }
    }
    if (may_match) kept.append(run);
  }

  void start_line() {
    line_charge.release();
    kept.clear();
    name_length = 0;
    has_semicolon = false;
    may_match = true;
  }

  bool matched() const { return has_semicolon && may_match; }

  std::string_view module_name;
  TextCharge line_charge;  // the current line's share of the text memory
  std::string kept;        // the line's bytes, while it may match
  std::size_t name_length = 0;
  bool has_semicolon = false;
  bool may_match = true;
};

// The bytes of one 64-byte word of the file buffer that the look-up needs to know where
// lines begin and end, one bit a byte: CR, LF, the ones that end data or are dropped
// (1Ah, 00h), and the module name's first byte as either letter case would match it.
struct WordMasks {
  std::uint64_t cr = 0, lf = 0, odd = 0, first = 0;
};

// Word `w` of the first `count` bytes of `bytes`, byte by byte.
WordMasks word_masks_bytewise(const unsigned char* bytes, std::size_t w, std::size_t count,
                              unsigned char upper, unsigned char lower) {
  WordMasks m;
  for (std::size_t i = 64 * w; i < std::min(count, 64 * w + 64); ++i) {
    std::uint64_t bit = std::uint64_t{1} << (i % 64);
    unsigned char b = bytes[i];
    if (b == 0x0D) m.cr |= bit;
    if (b == 0x0A) m.lf |= bit;
    if (b == 0x1A || b == 0x00) m.odd |= bit;
    if (b == upper || b == lower) m.first |= bit;
  }
  return m;
}

#if defined(__x86_64__)
// The same, sixteen bytes a step (every x86-64 processor has SSE2).
class Sse2Masks {
 public:
  Sse2Masks(unsigned char upper, unsigned char lower)
      : up_(_mm_set1_epi8(static_cast<char>(upper))),
        low_(_mm_set1_epi8(static_cast<char>(lower))),
        upper_(upper),
        lower_(lower) {}

  WordMasks word(const unsigned char* bytes, std::size_t w, std::size_t count) const {
    if (64 * w + 64 > count) return word_masks_bytewise(bytes, w, count, upper_, lower_);
    const __m128i cr = _mm_set1_epi8(0x0D), lf = _mm_set1_epi8(0x0A);
    const __m128i sub = _mm_set1_epi8(0x1A), nul = _mm_setzero_si128();
    WordMasks m;
    for (int part = 0; part < 4; ++part) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 64 * w + 16 * part));
      int shift = 16 * part;
      m.cr |= bits(_mm_cmpeq_epi8(v, cr)) << shift;
      m.lf |= bits(_mm_cmpeq_epi8(v, lf)) << shift;
      m.odd |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, sub), _mm_cmpeq_epi8(v, nul))) << shift;
      m.first |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, up_), _mm_cmpeq_epi8(v, low_))) << shift;
    }
    return m;
  }

  bool simple(const unsigned char*, std::size_t, std::size_t) const { return false; }
  std::size_t last_cr_lf(const unsigned char*, std::size_t, std::size_t) const { return 0; }
  std::size_t first_candidate(const unsigned char*, std::size_t, std::size_t) const { return 0; }

 private:
  static std::uint64_t bits(__m128i v) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
  }
  __m128i up_, low_;
  unsigned char upper_, lower_;
};

// The same, thirty-two bytes a step, on processors that have AVX2.
class Avx2Masks {
 public:
  __attribute__((target("avx2"))) Avx2Masks(unsigned char upper, unsigned char lower)
      : up_(_mm256_set1_epi8(static_cast<char>(upper))),
        low_(_mm256_set1_epi8(static_cast<char>(lower))),
        folded_(_mm256_set1_epi8(static_cast<char>(upper | 0x20))),
        upper_(upper),
        lower_(lower) {}

  __attribute__((target("avx2"))) WordMasks word(const unsigned char* bytes, std::size_t w,
                                                 std::size_t count) const {
    if (64 * w + 64 > count) return word_masks_bytewise(bytes, w, count, upper_, lower_);
    const __m256i cr = _mm256_set1_epi8(0x0D), lf = _mm256_set1_epi8(0x0A);
    const __m256i sub = _mm256_set1_epi8(0x1A), nul = _mm256_setzero_si256();
    WordMasks m;
    for (int part = 0; part < 2; ++part) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w + 32 * part));
      int shift = 32 * part;
      m.cr |= bits(_mm256_cmpeq_epi8(v, cr)) << shift;
      m.lf |= bits(_mm256_cmpeq_epi8(v, lf)) << shift;
      m.odd |= bits(_mm256_or_si256(_mm256_cmpeq_epi8(v, sub), _mm256_cmpeq_epi8(v, nul))) << shift;
      m.first |= bits(_mm256_or_si256(_mm256_cmpeq_epi8(v, up_), _mm256_cmpeq_epi8(v, low_)))
                 << shift;
    }
    return m;
  }

  // The position of the LF of the last CR LF whose CR lies at or after `start`, or 0.
  __attribute__((target("avx2"))) std::size_t last_cr_lf(const unsigned char* bytes,
                                                         std::size_t start,
                                                         std::size_t count) const {
    const __m256i cr = _mm256_set1_epi8(0x0D), lf = _mm256_set1_epi8(0x0A);
    std::size_t high = count;
    for (; high - start >= 65; high -= 64) {
      // Sixty-four LFs at once, each with the byte before it.
      const unsigned char* p = bytes + high - 64;
      auto at = [&](std::ptrdiff_t offset, __m256i value) __attribute__((target("avx2"))) {
        return bits(_mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + offset)), value));
      };
      std::uint64_t lfs = at(0, lf) | at(32, lf) << 32;
      std::uint64_t crs_before = at(-1, cr) | at(31, cr) << 32;
      if (std::uint64_t pairs = lfs & crs_before) {
        return high - 64 + static_cast<std::size_t>(63 - __builtin_clzll(pairs));
      }
    }
    for (std::size_t at = high - 1; at > start; --at) {
      if (bytes[at] == 0x0A && bytes[at - 1] == 0x0D) return at;
    }
    return 0;
  }

  // Whether the bytes from `start` to the last one are simple: no LF first, every CR but a
  // last one followed by an LF and every LF after a CR, no 00h or 1Ah but maybe a last
  // one, and no byte after an LF that could begin the module's name. Lines then end
  // exactly at the CR LFs. False too when fewer than 33 bytes are left.
  __attribute__((target("avx2"))) bool simple(const unsigned char* bytes, std::size_t start,
                                              std::size_t count) const {
    if (count - start < 33 || bytes[start] == 0x0A) return false;
    __m256i flags = _mm256_setzero_si256();
    auto look = [&](std::size_t at) __attribute__((target("avx2"))) {
      PairFlags pairs = pair_flags(bytes, at);
      flags = _mm256_or_si256(flags, _mm256_or_si256(pairs.other, pairs.may_begin_name));
    };
    std::size_t at = start;
    // Straight through: after each request's system call the branch predictors know
    // little, so the fewer branches the better.
#pragma GCC unroll 16
    for (; at + 33 <= count; at += 32) look(at);
    // The last pairs, overlapping some already seen.
    if (at + 1 < count) look(count - 33);
    return _mm256_testz_si256(flags, flags) != 0;
  }

  // Where the first line that may begin with the module's name starts, when every byte from
  // `start` up to it is simple (see simple()): the lines before it then end in CR LFs. 0 when
  // something else comes first, or no such line comes.
  __attribute__((target("avx2"))) std::size_t first_candidate(const unsigned char* bytes,
                                                              std::size_t start,
                                                              std::size_t count) const {
    if (count - start < 33 || bytes[start] == 0x0A) return 0;
    // The first flagged pair of the 32 from `at`: the byte after it when that pair is an LF
    // before the name's letter and nothing flagged comes before.
    auto look = [&](std::size_t at, std::size_t & line) __attribute__((target("avx2"))) {
      PairFlags pairs = pair_flags(bytes, at);
      auto other = static_cast<std::uint32_t>(bits(pairs.other));
      auto name = static_cast<std::uint32_t>(bits(pairs.may_begin_name));
      if ((other | name) == 0) return false;
      std::uint32_t first = name & (0 - name);  // 0 when no name is flagged
      line = first != 0 && (other & (2 * first - 1)) == 0
                 ? at + static_cast<std::size_t>(std::countr_zero(first)) + 1
                 : 0;
      return true;
    };
    std::size_t line = 0;
    std::size_t at = start;
    for (; at + 33 <= count; at += 32) {
      if (look(at, line)) return line;
    }
    // The last pairs, overlapping some already seen (none of them flagged).
    if (at + 1 < count && look(count - 33, line)) return line;
    return 0;
  }

 private:
  // The 32 pairs of a byte and the one after it from `at`: what makes a pair not simple
  // (a CR without an LF after it or an LF without a CR before it, 00h, 1Ah), and an LF
  // before a byte that, with the case bit set, equals the name's first letter so.
  struct PairFlags {
    __m256i other, may_begin_name;
  };
  __attribute__((target("avx2"))) PairFlags pair_flags(const unsigned char* bytes,
                                                       std::size_t at) const {
    const __m256i cr = _mm256_set1_epi8(0x0D), lf = _mm256_set1_epi8(0x0A);
    const __m256i sub = _mm256_set1_epi8(0x1A), nul = _mm256_setzero_si256();
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 1));
    __m256i unpaired = _mm256_xor_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(next, lf));
    __m256i odd = _mm256_or_si256(_mm256_cmpeq_epi8(v, nul), _mm256_cmpeq_epi8(v, sub));
    __m256i folded_next = _mm256_or_si256(next, _mm256_set1_epi8(0x20));
    return {_mm256_or_si256(unpaired, odd),
            _mm256_and_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(folded_next, folded_))};
  }

  __attribute__((target("avx2"))) static std::uint64_t bits(__m256i v) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(v)));
  }
  __m256i up_, low_;
  __m256i folded_;  // the first letter with the case bit set: a superset of its matches
  unsigned char upper_, lower_;
};
#endif

class BytewiseMasks {
 public:
  BytewiseMasks(unsigned char upper, unsigned char lower) : upper_(upper), lower_(lower) {}
  WordMasks word(const unsigned char* bytes, std::size_t w, std::size_t count) const {
    return word_masks_bytewise(bytes, w, count, upper_, lower_);
  }
  bool simple(const unsigned char*, std::size_t, std::size_t) const { return false; }
  std::size_t last_cr_lf(const unsigned char*, std::size_t, std::size_t) const { return 0; }
  std::size_t first_candidate(const unsigned char*, std::size_t, std::size_t) const { return 0; }

 private:
  unsigned char upper_, lower_;
};

// Passes over library lines that cannot be the module's without reading them as lines:
// a line can match only when it begins with the name's first letter (either case), so
// the buffer's line starts are compared with that letter, sixty-four bytes at a time,
// and the lines between are passed over whole. Only plain lines are passed over: no 00h
// or 1Ah in them, no CR directly after an LF of the same line, each under 1 KB, so that
// their text charges surely fit and nothing but their ends matters. Everything else (a
// possible match, the lines after a 00h or 1Ah, ...) is read as line reading reads it.
// A line that goes on into the next request is carried: its first bytes are kept, and
// its end is looked for in the next buffer.
class LinePasser {
 public:
  enum class Step : std::uint8_t {
    passed,         // lines were passed over; look again
    read_line,      // read the next line as usual
    continue_line,  // take carried() into the line, then read the rest of it as usual
  };

  // `kind` is one that processor_runs().
  LinePasser(std::string_view module_name, const TextMemory& memory, PasserKind kind)
      : memory_(memory),
        upper_(static_cast<unsigned char>(module_name.empty() ? 0 : module_name[0])),
        // Only A to Z also match their lower-case letter (the name is upper-cased).
        lower_(upper_ >= 'A' && upper_ <= 'Z' ? upper_ + 32 : upper_),
        usable_(!module_name.empty()),
        kind_(kind) {}

  Step step(OpenFile& file) {
    switch (kind_) {
#if defined(__x86_64__)
      case PasserKind::avx2:
        return step_avx2(file);
      case PasserKind::sse2:
        return step_with<Sse2Masks>(file);
#endif
      default:
        return step_with<BytewiseMasks>(file);
    }
  }

  bool carrying() const {
    return carrying_;
  }
  // The carried first bytes of the line, and whether the last of them is an LF.
  std::string_view carried() const {
    return {reinterpret_cast<const char*>(tail_.data()) + tail_offset_, tail_length_};
  }
  bool carried_lf() const {
    return carried_lf_;
  }
  void drop_carried() {
    carrying_ = false;
  }

 private:
#if defined(__x86_64__)
  // Everything it calls is compiled into it, for AVX2.
  __attribute__((target("avx2"), flatten)) Step step_avx2(OpenFile& file) {
    return step_with<Avx2Masks>(file);
  }
#endif

  template <class Masks>
  Step step_with(OpenFile& file) {
    std::size_t start = file.position;
    bool carrying = carrying_;
    if (!usable_ || !file.more_data || start >= file.count) return fallback();
    // Lines and name fields under 1 KB fit when this much room is left.
    if (TextMemory::budget - memory_.in_use < 4 * file_buffer_size) return fallback();
    const Masks masks(upper_, lower_);
    if (masks.simple(file.buffer.data(), start, file.count)) {
      if (std::optional<Step> step = step_simple(file, masks)) return *step;
    } else if (std::size_t line = masks.first_candidate(file.buffer.data(), start, file.count)) {
      if (std::optional<Step> step = step_to_candidate(file, line)) return *step;
    }
    const std::size_t words = (file.count + 63) / 64;
    std::size_t passed_to = start;  // the start of the first line not passed over
    bool carried_ended = false;
    std::uint64_t carry_cr = 0, carry_cr2 = 0;
    std::uint64_t carry_lf = carrying && carried_lf_ ? 1 : 0;
    bool blocked_early = false;
    for (std::size_t w = start / 64; w < words; ++w) {
      WordMasks m = masks.word(file.buffer.data(), w, file.count);
      // Only bytes from the start on count: what lies before belongs to lines already read.
      std::uint64_t from = w > start / 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (start % 64);
      std::uint64_t cr = m.cr & from;
      std::uint64_t lf = m.lf & from;
      std::uint64_t after_cr = cr << 1 | carry_cr;       // the byte before is a CR
      std::uint64_t after_lf = lf << 1 | carry_lf;       // the byte before is an LF of a line
      std::uint64_t two_after_cr = cr << 2 | carry_cr2;  // the byte two before is a CR
      // A line begins after a CR that no LF follows, and after a CR LF.
      std::uint64_t begins = (after_cr & ~lf) | (two_after_cr & after_lf);
      if (w == start / 64 && !carrying) begins |= std::uint64_t{1} << (start % 64);
      // What stops the passing: 00h or 1Ah, a CR after an LF of its own line (not the LF
      // of a CR LF), or the start of a line that may be the module's.
      std::uint64_t blocked = (m.odd & from) | (cr & after_lf & ~two_after_cr) | (begins & m.first);
      carry_cr = cr >> 63;
      carry_cr2 = cr >> 62;
      carry_lf = lf >> 63;
      std::uint64_t usable = blocked ? (blocked & (0 - blocked)) - 1 : ~std::uint64_t{0};
      // The last line end before the stop whose next line starts inside the buffer (or
      // right after it).
      std::uint64_t ends = cr & usable;
      if (ends != 0) carried_ended = true;
      while (ends != 0) {
        std::size_t at = 64 * w + static_cast<std::size_t>(63 - __builtin_clzll(ends));
        std::size_t next = at + 1;
        if (next < file.count && file.buffer[next] == 0x0A) ++next;
        // A CR LF that ends the buffer ends its line too; a CR there may have its LF in
        // the next request.
        if (next < file.count || next == at + 2) {
          passed_to = next;
          break;
        }
        ends &= ~(std::uint64_t{1} << (at % 64));
      }
      if (blocked) {
        blocked_early = true;
        break;
      }
    }
    if (carrying) {
      // The carried line goes on: without its end here, it is read on as usual.
      if (!carried_ended || passed_to == start) return Step::continue_line;
      carrying_ = false;
    }
    if (!blocked_early && passed_to < file.count) {
      // The last line goes on into the next request: keep its first bytes, which cannot
      // be the module's name (its first byte would have stopped the passing).
      keep_tail(file.buffer.data(), passed_to, file.count);
      carried_lf_ = file.buffer[file.count - 1] == 0x0A;
      carrying_ = file.buffer[file.count - 1] != 0x0D;  // a CR there: its LF is unknown
      if (carrying_) passed_to = file.count;
    }
    if (passed_to == start) return Step::read_line;
    file.position = passed_to;
    return Step::passed;
  }

  // The step over a buffer whose bytes from the position on are simple (see simple()):
  // no step when the line at the position needs a closer look.
  template <class Masks>
  std::optional<Step> step_simple(OpenFile& file, const Masks& masks) {
    const unsigned char* bytes = file.buffer.data();
    std::size_t start = file.position;
    std::size_t count = file.count;
    unsigned char last = bytes[count - 1];
    if (last == 0x00 || last == 0x1A) return std::nullopt;
    if (needs_a_closer_look(bytes[start])) return std::nullopt;
    // The last CR LF: every line before it ends in this buffer.
    std::size_t next = 0;
    if (std::size_t lf = masks.last_cr_lf(bytes, start, count)) next = lf + 1;
    // No line ends here (a line of more than a request): read it the usual way.
    if (next == 0) return std::nullopt;
    carrying_ = false;
    file.position = next;
    if (next < count && last != 0x0D) {
      // The last line goes on into the next request; its first byte is not the name's.
      keep_tail(bytes, next, count);
      // Simple bytes end in no LF of a line (every LF follows a CR).
      carried_lf_ = false;
      carrying_ = true;
      file.position = count;
    }
    return Step::passed;
  }

  // The step to a line that may be the module's, at `line`, when the bytes before it are
  // simple: the lines before end in this buffer and are passed over; that line is read as
  // usual. No step when the line at the position needs a closer look.
  std::optional<Step> step_to_candidate(OpenFile& file, std::size_t line) {
    if (needs_a_closer_look(file.buffer[file.position])) return std::nullopt;
    carrying_ = false;
    file.position = line;
    return Step::read_line;
  }

  // Whether the line at the position, whose first byte here is `first`, is line reading's:
  // a carried line that ended in an LF goes on with this CR (LF CR), and a new line may
  // begin with the name.
  bool needs_a_closer_look(unsigned char first) const {
    return carrying_ ? carried_lf_ && first == 0x0D : first == upper_ || first == lower_;
  }

  // Keeps bytes [from, count) of the buffer. A short tail goes with the bytes before it
  // in one copy of fixed size, which costs less than a copy of any size.
  void keep_tail(const unsigned char* bytes, std::size_t from, std::size_t count) {
    tail_length_ = count - from;
    constexpr std::size_t fixed = 64;
    if (tail_length_ <= fixed && count >= fixed) {
#if defined(__x86_64__)
      // Four 16-byte moves: for a copy of 64 bytes the compiler makes a string move
      // (rep movs), which takes longer to start than these moves take to finish (the
      // figures are in bench/README.md).
      for (std::size_t at = 0; at < fixed; at += 16) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(tail_.data() + at),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - fixed + at)));
      }
#else
      std::memcpy(tail_.data(), bytes + count - fixed, fixed);
#endif
      tail_offset_ = fixed - tail_length_;
    } else {
      std::memcpy(tail_.data(), bytes + from, tail_length_);
      tail_offset_ = 0;
    }
  }

  Step fallback() const {
    return carrying_ ? Step::continue_line : Step::read_line;
  }

  const TextMemory& memory_;
  unsigned char upper_;
  unsigned char lower_;
  bool usable_;
  PasserKind kind_;
  bool carrying_ = false;
  bool carried_lf_ = false;
  std::array<unsigned char, file_buffer_size> tail_{};
  std::size_t tail_length_ = 0;
  std::size_t tail_offset_ = 0;  // where the carried bytes begin in tail_
};

}  // namespace

std::optional<FoundRecord> find_record(OpenFile& library, TextMemory& memory,
                                       std::string_view module_name, PasserKind kind) {
  SearchSink sink(memory, module_name);
  LinePasser passer(module_name, memory, kind);
  for (;;) {
    if (end_of_file(library)) {
      if (!passer.carrying()) return std::nullopt;
      // The carried line was the last one, without a line end.
      sink.start_line();
      sink.take(passer.carried());
      passer.drop_carried();
    } else {
      check_break();
      LinePasser::Step step = passer.step(library);
      if (step == LinePasser::Step::passed) continue;
      sink.start_line();
      if (step == LinePasser::Step::continue_line) {
        sink.take(passer.carried());
        bool lf_mark = passer.carried_lf();
        passer.drop_carried();
        read_rest_of_line_into(library, sink, lf_mark);
      } else {
        read_line_into(library, sink);
      }
    }
    if (!sink.has_semicolon) continue;
    // The name field is a text of its own while it is compared.
    TextCharge name_field(memory);
    name_field.grow(sink.name_length);
    if (!sink.matched()) continue;
    sink.line_charge.release();
    Text line(memory, sink.kept);
    return FoundRecord{std::move(name_field), std::move(line)};
  }
}

}  // namespace keldra
