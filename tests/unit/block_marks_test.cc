#include "console/block_marks.hh"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/processor_features.hh"

namespace keldra {
namespace {

constexpr std::size_t request = file_buffer_size;

// The marks of the first `count` bytes of `bytes`, one byte at a time, each bit set on its
// own; the counts before each word bit by bit.
BlockMarks modelled_marks(const std::vector<unsigned char>& bytes, std::size_t count) {
  BlockMarks marks;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bit = std::uint64_t{1} << (i % 64);
    switch (bytes[i]) {
      case 0x00:
        marks.nuls = 1;
        [[fallthrough]];
      case 0x0D:
      case 0x0A:
      case 0x1A:
        marks.stops[i / 64] |= bit;
        break;
      case ';':
        marks.semicolons[i / 64] |= bit;
        break;
      case ' ':
        marks.blanks[i / 64] |= bit;
        break;
      default:
        break;
    }
  }
  return marks;
}

// The counts of semicolons and blanks before each word of `marks`, a bit at a time.
void model_counts(BlockMarks& marks) {
  std::uint16_t semicolons = 0, blanks = 0;
  for (std::size_t w = 0; w <= BlockMarks::words; ++w) {
    marks.semicolons_before[w] = semicolons;
    marks.blanks_before[w] = blanks;
    if (w == BlockMarks::words) break;
    for (unsigned b = 0; b < 64; ++b) {
      semicolons = static_cast<std::uint16_t>(semicolons + ((marks.semicolons[w] >> b) & 1));
      blanks = static_cast<std::uint16_t>(blanks + ((marks.blanks[w] >> b) & 1));
    }
  }
}

// The marks as a text that names each word apart, for a failure to show where they differ.
std::string shown(const BlockMarks& marks) {
  std::string text;
  auto words = [&text](const char* name, const auto& array) {
    text += name;
    for (auto word : array) text += " " + std::to_string(word);
    text += "\n";
  };
  words("stops", marks.stops);
  words("semicolons", marks.semicolons);
  words("blanks", marks.blanks);
  words("semicolons before", marks.semicolons_before);
  words("blanks before", marks.blanks_before);
  text += "nuls " + std::to_string(marks.nuls) + "\n";
  return text;
}

// Marks left by an earlier request in every word and count: a kernel must clear what it
// does not set.
BlockMarks stale_marks() {
  BlockMarks marks;
  for (std::size_t w = 0; w < BlockMarks::words; ++w) {
    marks.stops[w] = ~std::uint64_t{0};
    marks.semicolons[w] = ~std::uint64_t{0};
    marks.blanks[w] = 0xA5A5A5A5A5A5A5A5ULL;
  }
  marks.nuls = 1;
  return marks;
}

// A request of `count` bytes of `fill`; the buffer past them holds bytes that would be marked,
// which no kernel may look at.
std::vector<unsigned char> filled(std::size_t count, unsigned char fill) {
  std::vector<unsigned char> bytes(request);
  for (std::size_t i = 0; i < request; ++i) bytes[i] = i < count ? fill : (i % 2 ? ';' : 0x00);
  return bytes;
}

class block_marks_test : public testing::TestWithParam<MarkKind> {
 protected:
  void SetUp() override {
    if (!processor_runs(GetParam())) {
      GTEST_SKIP() << "this processor does not run the " << mark_kind_name(GetParam())
                   << " marking: it is not tested here";
    }
  }

  // The marks of `count` bytes of `bytes` as the kind under test makes them over stale
  // marks, against the model's.
  void expect_as_the_model(const std::vector<unsigned char>& bytes, std::size_t count) {
    BlockMarks marks = stale_marks();
    mark_block(GetParam(), bytes.data(), count, marks);
    BlockMarks expected = modelled_marks(bytes, count);
    // The counts are not the marking's: they stay as they were.
    expected.semicolons_before = marks.semicolons_before;
    expected.blanks_before = marks.blanks_before;
    EXPECT_EQ(shown(marks), shown(expected)) << "count " << count;
  }
};

// Each byte that is marked, alone at each place of a whole request and of a request that
// ends right after it or right before it; the bytes one bit away from them are not marked.
TEST_P(block_marks_test, marks_each_byte_at_each_place) {
  const unsigned char marked[] = {0x0D, 0x0A, 0x1A, 0x00, ';', ' '};
  const unsigned char fills[] = {'x', 0x0C, 0x0B, 0x1B, 0x8D, ':', '!', 0x80, 0xFF, 0xBB, 0xA0};
  for (unsigned char fill : fills) {
    for (unsigned char byte : marked) {
      for (std::size_t at = 0; at < request; ++at) {
        SCOPED_TRACE(testing::Message()
                     << "byte " << int{byte} << " at " << at << " among " << int{fill});
        std::vector<unsigned char> bytes = filled(request, fill);
        bytes[at] = byte;
        expect_as_the_model(bytes, request);
        expect_as_the_model(bytes, at + 1);
        expect_as_the_model(bytes, at);
      }
    }
  }
}

// Two marks on either side of each word's end, and requests that end there.
TEST_P(block_marks_test, marks_the_ends_of_words) {
  for (std::size_t w = 1; w < BlockMarks::words; ++w) {
    for (std::size_t count : {64 * w - 1, 64 * w, 64 * w + 1, request}) {
      SCOPED_TRACE(testing::Message() << "word " << w << ", " << count << " bytes");
      std::vector<unsigned char> bytes = filled(request, 'y');
      bytes[64 * w - 1] = ';';
      bytes[64 * w] = ' ';
      bytes[64 * w - 2] = 0x00;
      bytes[64 * w + 1] = 0x0D;
      expect_as_the_model(bytes, count);
    }
  }
}

// Requests of every length, each byte one of those that are marked or near them.
TEST_P(block_marks_test, marks_requests_of_every_length) {
  const unsigned char alphabet[] = {0x0D, 0x0A, 0x1A, 0x00, ';', ' ', 'a', 0x8D, ':', '!', 0xFF};
  std::mt19937 random(5);
  for (std::size_t count = 0; count <= request; ++count) {
    std::vector<unsigned char> bytes(request);
    for (unsigned char& byte : bytes) byte = alphabet[random() % std::size(alphabet)];
    expect_as_the_model(bytes, count);
  }
}

// Whole requests of one byte, and the same one byte short and a word short.
TEST_P(block_marks_test, marks_requests_of_one_byte) {
  for (unsigned char byte : {';', ' ', '\0', '\r', '\n', '\x1a', 'z'}) {
    for (std::size_t count : {request, request - 1, request - 64, std::size_t{65}, std::size_t{64},
                              std::size_t{63}, std::size_t{1}, std::size_t{0}}) {
      SCOPED_TRACE(testing::Message() << "byte " << int{byte} << ", " << count << " bytes");
      expect_as_the_model(filled(count, byte), count);
      std::vector<unsigned char> whole(request, byte);
      expect_as_the_model(whole, count);
    }
  }
}

// Random requests, whole and short, with few or many marks.
TEST_P(block_marks_test, marks_random_requests) {
  std::mt19937 random(17);
  for (int round = 0; round < 3000; ++round) {
    unsigned density = 1 + random() % 64;
    std::vector<unsigned char> bytes(request);
    for (unsigned char& byte : bytes) {
      const unsigned char marked[] = {0x0D, 0x0A, 0x1A, 0x00, ';', ' '};
      byte = random() % 64 < density ? marked[random() % 6] : static_cast<unsigned char>(random());
    }
    std::size_t count = round % 3 == 0 ? random() % (request + 1) : request;
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_as_the_model(bytes, count);
  }
}

INSTANTIATE_TEST_SUITE_P(every_kind, block_marks_test, testing::ValuesIn(every_mark_kind),
                         [](const testing::TestParamInfo<MarkKind>& kind) {
                           return std::string(mark_kind_name(kind.param));
                         });

class mark_count_test : public testing::TestWithParam<CountKind> {
 protected:
  void SetUp() override {
    if (!processor_runs(GetParam())) {
      GTEST_SKIP() << "this processor does not run the " << count_kind_name(GetParam())
                   << " count of bits: it is not tested here";
    }
  }

  // The counts that the kind under test makes of `marks`, over stale counts, against the
  // model's; the marks themselves stay as they were.
  void expect_as_the_model(const BlockMarks& marks) {
    BlockMarks counted = marks;
    counted.semicolons_before.fill(0xBEEF);
    counted.blanks_before.fill(0xBEEF);
    count_marks(GetParam(), counted);
    BlockMarks expected = marks;
    model_counts(expected);
    EXPECT_EQ(shown(counted), shown(expected));
  }
};

// Each word's bit alone at each place, words full, and the three words past the request's,
// which count for nothing.
TEST_P(mark_count_test, counts_each_bit_and_full_words) {
  for (std::size_t at = 0; at < request; ++at) {
    SCOPED_TRACE(testing::Message() << "bit " << at);
    BlockMarks marks;
    marks.semicolons[at / 64] = std::uint64_t{1} << (at % 64);
    marks.blanks[(request - 1 - at) / 64] = std::uint64_t{1} << ((request - 1 - at) % 64);
    expect_as_the_model(marks);
  }
  BlockMarks full;
  full.semicolons.fill(~std::uint64_t{0});
  full.blanks.fill(~std::uint64_t{0});
  expect_as_the_model(full);
  BlockMarks only_stops;
  only_stops.stops.fill(~std::uint64_t{0});
  only_stops.blanks[3] = 0x8000000000000001ULL;
  expect_as_the_model(only_stops);
}

// Random words of few and of many bits.
TEST_P(mark_count_test, counts_random_words) {
  std::mt19937_64 random(23);
  for (int round = 0; round < 2000; ++round) {
    BlockMarks marks;
    for (std::size_t w = 0; w < BlockMarks::words + 3; ++w) {
      marks.semicolons[w] = round % 2 ? random() & random() & random() : random() | random();
      marks.blanks[w] = round % 3 ? random() & random() : random();
      marks.stops[w] = random();
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_as_the_model(marks);
  }
}

INSTANTIATE_TEST_SUITE_P(every_kind, mark_count_test, testing::ValuesIn(every_count_kind),
                         [](const testing::TestParamInfo<CountKind>& kind) {
                           return std::string(count_kind_name(kind.param));
                         });

// The widest marking and the count that this processor runs, by its own account: AVX2 where
// it has it, SSE2 on every other x86-64, byte by byte elsewhere; its POPCNT where it has one.
MarkKind best_marking_here() {
#if defined(__x86_64__)
  return processor::has_avx2() ? MarkKind::avx2 : MarkKind::sse2;
#else
  return MarkKind::portable;
#endif
}

CountKind best_count_here() {
#if defined(__x86_64__)
  return processor::has_popcnt() ? CountKind::hardware : CountKind::portable;
#else
  return CountKind::portable;
#endif
}

// The check takes the widest marking and the processor's count where there is one, and each
// kind up to it is tested here: a look at the processor that missed AVX2 or POPCNT would
// pass their cases over as skipped.
TEST(mark_choice, is_the_widest_that_the_processor_runs) {
  EXPECT_EQ(mark_kind_name(chosen_mark_kind()), mark_kind_name(best_marking_here()));
  for (MarkKind kind : every_mark_kind) {
    SCOPED_TRACE(mark_kind_name(kind));
    EXPECT_EQ(processor_runs(kind), kind <= best_marking_here());
  }
  EXPECT_EQ(count_kind_name(chosen_count_kind()), count_kind_name(best_count_here()));
  for (CountKind kind : every_count_kind) {
    SCOPED_TRACE(count_kind_name(kind));
    EXPECT_EQ(processor_runs(kind), kind <= best_count_here());
  }
}

#if defined(__x86_64__)
// With the C library's AVX2 and POPCNT turned off, the check marks sixteen bytes a step and
// counts bits itself: its own ctest entry runs this with GLIBC_TUNABLES set (CMakeLists.txt).
TEST(mark_choice, without_avx2_and_popcnt_is_sse2_and_the_portable_count) {
  if (!processor::turned_off("AVX2") || !processor::turned_off("POPCNT")) {
    GTEST_SKIP() << "run with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-POPCNT by its own entry";
  }
  EXPECT_EQ(mark_kind_name(chosen_mark_kind()), "sse2");
  EXPECT_EQ(count_kind_name(chosen_count_kind()), "portable");
  EXPECT_FALSE(processor_runs(MarkKind::avx2));
  EXPECT_FALSE(processor_runs(CountKind::hardware));
}
#endif

}  // namespace
}  // namespace keldra
