#include "shared/names.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hh"
#include "tests/unit/support.hh"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace keldra {
namespace {

struct ResolveCase {
  std::string_view name;
  std::string_view path;  // the resolved path, or the failure's message
};

constexpr ResolveCase resolve_cases[] = {
    {"keldra.lib", "/home/ann/keldra.lib"},
    {"KELDRA.LIB", "/home/ann/KELDRA.LIB"},
    {"lib\\sub/file.txt", "/home/ann/lib/sub/file.txt"},
    {"./x", "/home/ann/x"},
    {".\\.\\x", "/home/ann/x"},
    {"..\\x", "/home/x"},
    {"a/../b", "/home/ann/b"},
    {"\\dos\\keldra.lib", "/dos/keldra.lib"},
    {"/x/../y", "/y"},
    {"a//b", "/home/ann/a/b"},
    {"dir/", "/home/ann/dir"},
    {"../..", "/"},
    {"/", "/"},
    // Two separators first are the root too, as the system takes "//" here: no share.
    {"//x/y", "/x/y"},
    {"\\\\server\\share\\keldra.lib", "/server/share/keldra.lib"},
    {"//", "/"},
    {"///x", "/x"},
    {"//..", "Bad file name"},
    // No 8.3 rule here: long components, second dots and the bytes DOS refused are fine.
    {"averylongname.with.dots", "/home/ann/averylongname.with.dots"},
    {"a+b,c;d=e[f]g", "/home/ann/a+b,c;d=e[f]g"},
    {"\x7f\x80\xe4\xff", "/home/ann/\x7f\x80\xe4\xff"},
    {"..name", "/home/ann/..name"},
    {"with blank", "/home/ann/with blank"},
    {"CONS", "/home/ann/CONS"},
    {"CONS.LIB", "/home/ann/CONS.LIB"},
    // Refused names.
    {"", "Bad file name or number"},
    {"../../..", "Bad file name"},
    {"/..", "Bad file name"},
    {"a*", "Bad file name"},
    {"a?b", "Bad file name"},
    {"a\"b", "Bad file name"},
    {"a<b", "Bad file name"},
    {"a>b", "Bad file name"},
    {"a|b", "Bad file name"},
    {"a\x01", "Bad file name"},
    {"a\x1f", "Bad file name"},
    {"a\tb", "Bad file name"},
    {"x.y:z", "Bad file name"},
    {"ab:", "Bad file name"},
    {"1:x", "Bad file name"},
    {"COM3:", "Bad file name"},
    {"C:x:", "Bad file name"},
    {"C:*.lib", "Bad file name"},
    // This host has no drives, and no serial, printer or pipe devices.
    {"C:keldra.lib", "Device unavailable"},
    {"a:\\x", "Device unavailable"},
    {"Z:", "Device unavailable"},
    {"COM1:", "Device unavailable"},
    {"com2:", "Device unavailable"},
    {"LPT1:", "Device unavailable"},
    {"Lpt2:", "Device unavailable"},
    {"lpt3:", "Device unavailable"},
    {"PIPE:", "Device unavailable"},
};

// The path `name` resolves to from `current_directory`, or the failure's message.
std::string resolved_path(std::string_view name, std::string_view current_directory) {
  std::string got;
  std::string failure = failure_of([&] {
    ResolvedName resolved = resolve_name(name, current_directory);
    got = host_path(resolved.components, resolved.root);
  });
  return failure.empty() ? got : failure;
}

TEST(names_test, names_resolve_against_the_current_directory) {
  for (const ResolveCase& c : resolve_cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(resolved_path(c.name, "/home/ann"), c.path);
  }
}

TEST(names_test, only_names_that_resolve_from_the_current_directory_need_it) {
  for (const ResolveCase& c : resolve_cases) {
    SCOPED_TRACE(std::string(c.name));
    std::string here = resolved_path(c.name, "/home/ann");
    std::string elsewhere = resolved_path(c.name, "/srv/a/b/c");
    if (needs_current_directory(c.name)) {
      // Each name that resolves at all resolves elsewhere from another directory.
      if (here.front() == '/') {
        EXPECT_NE(elsewhere, here);
      }
    } else {
      EXPECT_EQ(elsewhere, here);
      EXPECT_EQ(resolved_path(c.name, ""), here);
    }
  }
}

TEST(names_test, cons_scrn_and_kybd_name_the_console_in_any_case) {
  struct Case {
    std::string_view name;
    DeviceName device;
  };
  const Case cases[] = {
      {"CONS:", DeviceName::console},     {"cons:", DeviceName::console},
      {"SCRN:", DeviceName::screen},      {"ScRn:", DeviceName::screen},
      {"KYBD:", DeviceName::keyboard},    {"kybd:", DeviceName::keyboard},
      {"CONS:more", DeviceName::console}, {"CONS", DeviceName::none},
      {"CONSOLE", DeviceName::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(resolve_name(c.name, "/").device, c.device);
  }
}

TEST(names_test, equal_folded_folds_a_to_z_only) {
  EXPECT_TRUE(equal_folded("Keldra.LIB", "kELDRA.lib"));
  EXPECT_FALSE(equal_folded("keldra.lib", "keldra.li"));
  EXPECT_FALSE(equal_folded("\xe4", "\xc4"));  // no folding of the bytes above 7Fh
  EXPECT_FALSE(equal_folded("[", "{"));        // nor of the bytes next to the letters
  EXPECT_FALSE(equal_folded("@", "`"));
}

// A temporary folder with a few entries, removed at the end of the test.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"Docs", "Docs/Sub", "both", "BOTH"})
      std::filesystem::create_directory(root + "/" + dir);
    for (const char* file :
         {"keldra.lib", "Docs/Sub/Report.TXT", "Mixed", "mIXED", "plain", "both/x", "BOTH/x"}) {
      folder.put(file, "");
    }
  }

  FoundPath find(std::string_view name) { return look_up(resolve_name(name, root)); }

  TempFolder folder{"names_test"};
  const std::string root = folder.path.string();
};

TEST_F(LookupTest, each_component_is_taken_as_it_is_lowered_or_else_folded) {
  struct Case {
    std::string_view name;
    std::string_view path;  // under the root
    bool exists;
  };
  const Case cases[] = {
      {"keldra.lib", "/keldra.lib", true},
      {"KELDRA.LIB", "/keldra.lib", true},
      {"docs\\SUB\\report.txt", "/Docs/Sub/Report.TXT", true},
      {"DOCS/sub/../Sub/REPORT.txt", "/Docs/Sub/Report.TXT", true},
      {"mixed", "/Mixed", true},
      {"MIXED", "/Mixed", true},
      {"mIXED", "/mIXED", true},    // an exact match wins over folded ones
      {"MiXeD", "/Mixed", true},    // of two folded matches the first in byte order
      {"Both/X", "/both/x", true},  // lowered before the folded matches (BOTH comes first)
      {"both/x", "/both/x", true},
      {"DOCS/Sub", "/Docs/Sub", true},  // neither as it is nor lowered: folded
      {"OUT.BAT", "/out.bat", false},   // a new file: A to Z lowered
      {"Docs/NEW\xc4.Bat", "/Docs/new\xc4.bat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    FoundPath found = find(c.name);
    EXPECT_EQ(found.path, root + std::string(c.path));
    EXPECT_EQ(found.exists, c.exists);
  }
}

TEST_F(LookupTest, a_missing_directory_is_path_not_found) {
  for (std::string_view name : {"nodir/keldra.lib", "docs/none/x", "plain/x", "keldra.lib/x/y"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(failure_of([&] { find(name); }), "Path not found");
  }
}

}  // namespace
}  // namespace keldra
