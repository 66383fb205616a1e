#include "runner/line_passer.hh"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/line_model.hh"
#include "tests/support/processor_features.hh"

namespace keldra {
namespace {

using namespace std::literals;

class line_passer_test : public testing::TestWithParam<PasserKind> {
 protected:
  void SetUp() override {
    if (!processor_runs(GetParam())) {
      GTEST_SKIP() << "this processor does not run the " << passer_kind_name(GetParam())
                   << " passer: it is not tested here";
    }
  }
  void expect_as_the_model(std::string_view bytes, std::string_view name,
                           std::size_t room = TextMemory::budget - file_buffer_size) {
    EXPECT_EQ(model::searched(GetParam(), bytes, name, room), model::search(bytes, name, room));
  }
};

// Records of the name, and what line reading treats apart, at each place around the end
// of the first three requests.
TEST_P(line_passer_test, finds_the_first_record_across_request_boundaries) {
  std::string filler;
  for (int m = 0; m < 200; ++m) filler += "M" + std::to_string(1000 + m) + ";Module;echo;\r\n";
  const std::string_view patterns[] = {
      "\n\r\nWANTED;bad;echo bad;\r\n",   "\r\nWANTED;hit;echo hit;\r\n",
      "x\n\rWANTED;bad;echo bad;\r\n",    "\x00WANTED;nul;echo nul;\r\n"sv,
      "\rWANTED;cr;echo cr;\r\n",         "\r\n\r\nwanted;low;echo low;\r\n",
      "\nWANTED;lf;echo lf;\r\n",         "W\r\nWANTED;after;echo after;\r\n",
      "\x1aWANTED;never;echo never;\r\n", "\r\r\nWANTED;crcr;echo crcr;\r\n",
      "\n\rW\r\nWANTED;lfcr;\r\n",        "WANTEDX;longer;\r\nWANTE;shorter;\r\n",
  };
  for (std::string_view pattern : patterns) {
    for (std::size_t boundary : {512, 1024, 1536}) {
      for (int shift = -66; shift <= 66; ++shift) {
        SCOPED_TRACE(testing::Message() << "pattern " << testing::PrintToString(pattern) << " at "
                                        << boundary << shift);
        std::size_t cut = boundary + static_cast<std::size_t>(shift) - 1;
        expect_as_the_model(filler.substr(0, cut) + std::string(pattern) + "WANTED;last;\r\n",
                            "WANTED");
      }
    }
  }
}

// Line ends of every kind, the name's first letter in either case at line starts and
// inside lines, long lines, and names that begin with a byte that has no case.
TEST_P(line_passer_test, finds_what_line_reading_finds_in_generated_libraries) {
  const std::string_view pieces[] = {
      "WANTED",
      "wanted",
      "WaNtEd",
      "WANTE",
      "WANTEDX",
      "W",
      "w",
      ";",
      ";;",
      "\r\n",
      "\r\n",
      "\r",
      "\n",
      "\n\r",
      "\r\r\n",
      "\0"sv,
      "echo",
      " x ",
      "\t",
      "\xe4",
      "\xe4;",
      "\xe4X;hit;",
      "WANTED;found it;echo hit;",
      "\r\n\r\n",
      "\n\n\r\n",
  };
  const std::string_view names[] = {"WANTED", "W", "\xe4X", "M7"};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    std::size_t size = std::size_t{200} << (random() % 6);
    while (bytes.size() < size) {
      unsigned kind = random() % 100;
      if (kind < 60) {
        bytes += "M" + std::to_string(random() % 1000) + ";Module;echo;\r\n";
      } else if (kind < 97) {
        bytes += pieces[random() % std::size(pieces)];
      } else {
        bytes += "L" + std::string(std::size_t{300} << (random() % 4), 'y') + ";\r\n";
      }
    }
    if (random() % 10 == 0) bytes[random() % bytes.size()] = '\x1a';
    std::string_view name = names[random() % std::size(names)];
    SCOPED_TRACE(testing::Message() << "round " << round << ", name " << name);
    expect_as_the_model(bytes, name);
  }
}

// With little room left in the text memory the lines are read and charged as line
// reading charges them, and a line that does not fit ends the search as it would.
TEST_P(line_passer_test, fails_where_line_reading_fails) {
  std::string lines;
  for (int m = 0; m < 100; ++m) lines += "M" + std::to_string(m) + ";Module;echo;\r\n";
  const std::string records[] = {
      lines + "L" + std::string(150, 'y') + ";\r\n" + "WANTED;hit;\r\n",
      lines + "L" + std::string(2200, 'y') + ";\r\n" + "WANTED;hit;\r\n",
      lines + std::string(1000, 'x') + ";\r\n" + "WANTED;hit;\r\n",
      lines + "L" + std::string(40000, 'y') + "\r\nWANTED;hit;\r\n",
      lines + "WANTED;" + std::string(3000, 'y') + ";\r\n",
  };
  for (std::size_t room : {100, 1100, 2100, 2600, 4000, 61440 - 512}) {
    for (const std::string& bytes : records) {
      SCOPED_TRACE(testing::Message() << "room " << room << ", " << bytes.size() << " bytes");
      expect_as_the_model(bytes, "WANTED", room);
    }
  }
}

// An empty library, one that ends before its first line, and a last line without its end.
TEST_P(line_passer_test, ends_at_the_end_of_data) {
  std::string many;
  for (int m = 0; m < 60; ++m) many += "M" + std::to_string(m) + ";Module;echo;\r\n";
  for (std::string_view bytes : {""sv, "\x1a"sv, "\x1aWANTED;x;\r\n"sv, "WANTED;last"sv,
                                 "WANTED;last;"sv, "M1;x;\r\nWANTED;last;"sv}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    expect_as_the_model(bytes, "WANTED");
    expect_as_the_model(many + std::string(bytes), "WANTED");
    expect_as_the_model(many.substr(0, 511) + std::string(bytes), "WANTED");
  }
}

// The widest passer that this processor runs, by the processor's own account: AVX2 where it
// has it, SSE2 on every other x86-64, bytewise elsewhere.
PasserKind best_passer_here() {
#if defined(__x86_64__)
  return processor::has_avx2() ? PasserKind::avx2 : PasserKind::sse2;
#else
  return PasserKind::bytewise;
#endif
}

// The runner takes the widest passer there is, and each passer up to it is tested here: a
// look at the processor that misses AVX2 would pass the AVX2 cases over as skipped.
TEST(passer_choice, is_the_widest_that_the_processor_runs) {
  EXPECT_EQ(passer_kind_name(chosen_passer_kind()), passer_kind_name(best_passer_here()));
  for (PasserKind kind : every_passer_kind) {
    SCOPED_TRACE(passer_kind_name(kind));
    EXPECT_EQ(processor_runs(kind), kind <= best_passer_here());
  }
}

INSTANTIATE_TEST_SUITE_P(every_kind, line_passer_test, testing::ValuesIn(every_passer_kind),
                         [](const testing::TestParamInfo<PasserKind>& kind) {
                           return std::string(passer_kind_name(kind.param));
                         });

}  // namespace
}  // namespace keldra
