// File names on Windows: real drive letters, both separators, the host's joins.
#include "shared/names.hh"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "host/files.hh"
#include "tests/unit/failure_of.hh"

namespace keldra {
namespace {

// A drive letter the system does not have.
char missing_drive() {
  // Bit 0 of the mask stands for A, so Q is bit 16 and Y bit 24. Z is not tried because the tests
  // use it as their current drive. Zero comes back when all nine letters are taken.
  DWORD drives = ::GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    if (!(drives & (1u << (letter - 'A')))) return letter;
  }
  return 0;
}

// Returns either the full path or the failure's text, so one expected column serves both outcomes.
// Resolving and joining run inside the same lambda, and a failure in either takes the place of the
// path.
std::string path_of(std::string_view name, std::string_view current) {
  std::string got;
  std::string failure = failure_of([&] {
    ResolvedName resolved = resolve_name(name, current);
    got = host_path(resolved.components, resolved.root);
  });
  return failure.empty() ? got : failure;
}

TEST(names_test, names_resolve_against_the_current_folder_and_drive) {
  std::string c_current;
  // The system's own current folder on C is fetched because "C:keldra.lib", with no separator
  // after the colon, is relative to it and differs between machines.
  ASSERT_TRUE(host::drive_folder('c', c_current));
  std::string missing(1, missing_drive());
  // A result of zero still makes a string of length one, so the character is checked, not whether
  // the string is empty.
  ASSERT_NE(missing[0], 0);
  struct Case {
    std::string name;
    std::string path;
  };
  // Dots are worked out component by component: in "sub\\.\\..\\x.bat" sub is entered, the single
  // dot changes nothing and the double dot leaves sub again. Three double dots from \home\ann
  // climb one level above the root, which is a failure and does not stop at the root.
  const Case cases[] = {
      {"keldra.lib", "Z:\\home\\ann\\keldra.lib"},
      {"sub/x.bat", "Z:\\home\\ann\\sub\\x.bat"},
      {"sub\\.\\..\\x.bat", "Z:\\home\\ann\\x.bat"},
      {"\\dos\\keldra.lib", "Z:\\dos\\keldra.lib"},
      {"/dos//keldra.lib", "Z:\\dos\\keldra.lib"},
      {"..\\..\\..", "Bad file name"},
      {"C:\\DOS\\KELDRA.LIB", "C:\\DOS\\KELDRA.LIB"},
      {"c:/dos/x", "C:\\dos\\x"},  // the drive as the system names it
      {"C:\\", "C:\\"},
      {"C:keldra.lib", (std::filesystem::path(c_current) / "keldra.lib").string()},
      {"C:*.lib", "Bad file name"},
      {"C:x:", "Bad file name"},
      {missing + ":\\keldra.lib", "Device unavailable"},
      {missing + ":keldra.lib", "Device unavailable"},
      {missing + ":", "Device unavailable"},
      {"1:x", "Bad file name"},
      {"COM1:", "Device unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_of(c.name, "Z:\\home\\ann"), c.path);
  }
}

TEST(names_test, a_shared_folder_keeps_its_server_and_share_as_the_root) {
  struct Case {
    std::string_view name;
    std::string_view current;
    std::string_view path;
  };
  // Server and share together act as the drive does elsewhere. From the folder dos, "\\x.lib"
  // lands directly under the share, and of two double dots the first leaves dos while the second
  // would leave the share and fails.
  const Case cases[] = {
      // The current folder on a share.
      {"x.lib", "\\\\server\\share\\dos", "\\\\server\\share\\dos\\x.lib"},
      {"\\x.lib", "\\\\server\\share\\dos", "\\\\server\\share\\x.lib"},
      {"..\\..\\x.lib", "\\\\server\\share\\dos", "Bad file name"},
      {"\\\\other\\pub\\x.lib", "\\\\server\\share\\dos", "\\\\other\\pub\\x.lib"},
      // A name that begins with two separators names a share, whatever the current folder.
      {"\\\\server\\share\\keldra.lib", "Z:\\home\\ann", "\\\\server\\share\\keldra.lib"},
      {"//server/share/dos/../keldra.lib", "Z:\\home\\ann", "\\\\server\\share\\keldra.lib"},
      {"\\/server\\share//lib\\", "Z:\\home\\ann", "\\\\server\\share\\lib"},
      {"\\\\server\\share", "Z:\\home\\ann", "\\\\server\\share\\"},
      {"\\\\server\\share\\..\\keldra.lib", "Z:\\home\\ann", "Bad file name"},
      // Without a server and a share it names none, and no other file either.
      {"\\\\", "Z:\\home\\ann", "Bad file name"},
      {"\\\\server", "Z:\\home\\ann", "Bad file name"},
      {"\\\\server\\", "Z:\\home\\ann", "Bad file name"},
      {"\\\\server\\\\keldra.lib", "Z:\\home\\ann", "Bad file name"},
      {"\\\\\\share\\keldra.lib", "Z:\\home\\ann", "Bad file name"},
      {"\\\\.\\c\\keldra.lib", "Z:\\home\\ann", "Bad file name"},  // the device space
      {"\\\\..\\share\\keldra.lib", "Z:\\home\\ann", "Bad file name"},
      {"\\\\server\\.\\keldra.lib", "Z:\\home\\ann", "Bad file name"},
      {"\\\\?\\C:\\keldra.lib", "Z:\\home\\ann", "Bad file name"},
      // After a drive letter two separators are one.
      {"C:\\\\dos\\keldra.lib", "Z:\\home\\ann", "C:\\dos\\keldra.lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::string(c.current));
    EXPECT_EQ(path_of(c.name, c.current), c.path);
  }
}

TEST(names_test, look_up_finds_names_in_any_case_and_lowers_a_new_one) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("keldra-names-" + std::to_string(::GetCurrentProcessId()));
  // The folder and file are stored in mixed case, so neither the upper-case nor the lower-case
  // requests below match the stored spelling exactly.
  std::filesystem::create_directories(folder / "Lib");
  {
    std::FILE* f = std::fopen((folder / "Lib" / "Modules.Lib").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fclose(f), 0);
  }
  std::string current = folder.string();
  FoundPath found = look_up(resolve_name("LIB\\MODULES.LIB", current));
  EXPECT_TRUE(found.exists);
  // equivalent compares the files themselves, so the test does not fix the case in which
  // found.path is spelled.
  EXPECT_TRUE(std::filesystem::equivalent(found.path, folder / "Lib" / "Modules.Lib"));
  // The folder part must exist, in whatever case, but the last component may be missing: look_up
  // then reports exists as false and gives the name to create, here in lower case.
  FoundPath fresh = look_up(resolve_name("lib\\OUT.BAT", current));
  EXPECT_FALSE(fresh.exists);
  EXPECT_EQ(std::filesystem::path(fresh.path).filename().string(), "out.bat");
  // A missing folder is a failure, not a result with exists false, so a caller never gets a path
  // whose folder is absent.
  std::string failure = failure_of([&] { look_up(resolve_name("NoDir\\x.bat", current)); });
  EXPECT_EQ(failure, "Path not found");
  // A share that cannot be reached: its files are not there, nor can one be made.
  for (std::string_view name :
       {"\\\\keldra-no-server\\share\\x.lib", "//keldra-no-server/share/d/x.lib"}) {
    SCOPED_TRACE(std::string(name));
    // Both spellings of the share, at its root and in a folder below it, must fail just as a
    // missing local folder does.
    EXPECT_EQ(failure_of([&] { look_up(resolve_name(name, current)); }), "Path not found");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace keldra
