/*
 * Checks how host error codes become the program's messages, and how file creation treats a name
 * that is already taken. The first test is a plain table run through host_message and touches no
 * file. The second builds real files and symbolic links in a temporary folder, tries to create a
 * file over each, then reads the folder back to see that nothing changed.
 */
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
  // The step matters as much as the code: ENOSPC gives "Too many files" in create but "Disk full"
  // in write, so a new row needs both.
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
    // Many rows share a code, so a failure is traced by code and step together; both print as
    // numbers.
    SCOPED_TRACE(std::to_string(c.error) + " in step " + std::to_string(static_cast<int>(c.step)));
    EXPECT_EQ(host_message(c.error, c.step), c.message);
  }
}

// A temporary name is made exclusively: an entry found there, a planted link among them
// (leading to a file or to none), is neither followed, nor cut, nor written.
TEST(host_errors_test, an_exclusive_creation_never_opens_an_entry_that_is_there) {
  TempFolder folder;
  folder.put("target.bat", "kept\r\n");
  folder.put("old.bat", "old\r\n");
  std::filesystem::create_symlink(folder.at("target.bat"), folder.at("link.bat"));
  // The link's target is never made, so a creation that followed the link would bring missing.bat
  // into being.
  std::filesystem::create_symlink(folder.at("missing.bat"), folder.at("dangling.bat"));
  for (const char* name : {"old.bat", "link.bat", "dangling.bat"}) {
    SCOPED_TRACE(name);
    host::Opened made = host::create_file(folder.at(name));
    EXPECT_FALSE(made.file.is_open());
    // POSIX exclusive creation reports EEXIST for a symbolic link too, wherever it leads.
    EXPECT_EQ(made.error, EEXIST);
  }
  // The error alone would not show a file emptied before the refusal, so the contents are compared
  // as well.
  EXPECT_EQ(folder.contents("target.bat"), "kept\r\n");
  EXPECT_EQ(folder.contents("old.bat"), "old\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder.at("missing.bat")));
  // A free name must still succeed; otherwise a create_file that refused everything with EEXIST
  // would pass the loop above.
  host::Opened made = host::create_file(folder.at("new.bat"));
  EXPECT_TRUE(made.created);
}

}  // namespace
}  // namespace keldra
