#include "host/host_errors.hh"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host/files.hh"
#include "tests/support/temp_folder.hh"

namespace keldra {
namespace {

TEST(host_errors_test, each_code_gives_the_message_of_its_step) {
  using S = HostStep;
  struct Case {
    int error;
    HostStep step;
    std::string_view message;
  };
  const Case cases[] = {
      {ENOENT, S::open_read, "File not found"},
      {ENOENT, S::create, "Path not found"},
      {ENOTDIR, S::open_read, "Path not found"},
      {ENOTDIR, S::open_write, "Path not found"},
      {EISDIR, S::open_write, "Path/File access error"},
      {EACCES, S::open_read, "Path/File access error"},
      {EACCES, S::create, "Path/File access error"},
      {EPERM, S::open_write, "Path/File access error"},
      {EROFS, S::open_write, "Permission denied"},
      {EROFS, S::create, "Permission denied"},
      {ETXTBSY, S::open_write, "Permission denied"},
      {EAGAIN, S::read, "Permission denied"},
      {ENOSPC, S::create, "Too many files"},
      {ENOSPC, S::write, "Disk full"},
      {EDQUOT, S::write, "Disk full"},
      {EFBIG, S::write, "Disk full"},
      {EMFILE, S::open_read, "File not found"},
      {EMFILE, S::open_write, "Too many files"},
      {ENFILE, S::create, "Too many files"},
      // A listing fails of its own only for want of handles; other refusals find no entry.
      {EMFILE, S::list, "Too many files"},
      {ENFILE, S::list, "Too many files"},
      {EACCES, S::list, ""},
      {ENOENT, S::list, ""},
      {EIO, S::read, "Device I/O error"},
      {EIO, S::write, "Device I/O error"},
      {ENXIO, S::open_read, "Device unavailable"},
      {ENODEV, S::open_write, "Device unavailable"},
      {ENOMEDIUM, S::open_read, "Disk not ready"},
      {EMEDIUMTYPE, S::open_read, "Disk-media error"},
      {ENOMEM, S::open_read, "Out of memory"},
      {ENOMEM, S::write, "Out of memory"},
      {EPIPE, S::write, "Device I/O error"},  // a reader that went away
      {EPIPE, S::open_write, "Too many files"},
      {ENAMETOOLONG, S::open_read, "Bad file name"},
      {ELOOP, S::open_read, "Path not found"},
      // Codes that no row names fall to the step's own default.
      {EOVERFLOW, S::open_read, "File not found"},
      {EOVERFLOW, S::open_write, "Too many files"},
      {EOVERFLOW, S::create, "Path/File access error"},
      {EINVAL, S::read, "Path/File access error"},
      {EINVAL, S::write, "Path/File access error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + " in step " + std::to_string(static_cast<int>(c.step)));
    EXPECT_EQ(host_message(c.error, c.step), c.message);
  }
}

// A run removes a batch file it made only while the name is still that file's: one that
// another run put in its place meanwhile stays.
TEST(host_errors_test, a_name_names_the_open_file_until_another_file_takes_it) {
  TempFolder folder;
  host::Opened made = host::create_file(folder.at("keldra.bat"));
  ASSERT_TRUE(made.created);
  EXPECT_TRUE(host::names_file(made.file, folder.at("keldra.bat")));
  folder.put("other.bat", "other\r\n");
  std::filesystem::rename(folder.at("other.bat"), folder.at("keldra.bat"));
  EXPECT_FALSE(host::names_file(made.file, folder.at("keldra.bat")));
  std::filesystem::remove(folder.at("keldra.bat"));
  EXPECT_FALSE(host::names_file(made.file, folder.at("keldra.bat")));
}

}  // namespace
}  // namespace keldra
