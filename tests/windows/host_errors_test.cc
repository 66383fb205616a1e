// The Windows host's failure table keyed on GetLastError, and real refusals that reach it.
#include "host/host_errors.hh"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "host/files.hh"

namespace keldra {
namespace {

// Checks the message chosen for a Windows error code and the step that failed, first with bare
// codes and then with the codes that real refused opens leave in Opened. The other tests work on
// real files, each in its own TempFolder: bytes written and read back, a file replaced by one
// written beside it, and a file with two hard links turned down for replacement. Handles are
// closed between the steps, since an open one can make the next open or replacement fail.
TEST(host_errors_test, each_code_gives_the_message_of_its_step) {
  using S = HostStep;
  struct Case {
    DWORD error;
    HostStep step;
    std::string_view message;
  };
  // The step counts as much as the code: ERROR_FILE_NOT_FOUND is "File not found" on opening,
  // "Path not found" on creating and "Path/File access error" on writing. An empty message means
  // that no entry was found.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, S::open_read, "File not found"},
      {ERROR_FILE_NOT_FOUND, S::open_write, "File not found"},
      {ERROR_FILE_NOT_FOUND, S::create, "Path not found"},
      {ERROR_PATH_NOT_FOUND, S::open_read, "Path not found"},
      {ERROR_PATH_NOT_FOUND, S::create, "Path not found"},
      {ERROR_DIRECTORY, S::open_read, "Path not found"},
      {ERROR_ACCESS_DENIED, S::open_read, "Path/File access error"},
      {ERROR_ACCESS_DENIED, S::create, "Path/File access error"},
      {ERROR_SHARING_VIOLATION, S::open_read, "Permission denied"},
      {ERROR_SHARING_VIOLATION, S::open_write, "Permission denied"},
      {ERROR_LOCK_VIOLATION, S::read, "Permission denied"},
      {ERROR_LOCK_VIOLATION, S::write, "Permission denied"},
      {ERROR_WRITE_PROTECT, S::create, "Permission denied"},
      {ERROR_WRITE_PROTECT, S::write, "Permission denied"},
      {ERROR_NOT_READY, S::open_read, "Disk not ready"},
      {ERROR_NOT_READY, S::write, "Disk not ready"},
      {ERROR_DISK_FULL, S::write, "Disk full"},
      {ERROR_DISK_FULL, S::create, "Too many files"},
      {ERROR_HANDLE_DISK_FULL, S::write, "Disk full"},
      {ERROR_CANNOT_MAKE, S::create, "Too many files"},
      {ERROR_TOO_MANY_OPEN_FILES, S::open_read, "File not found"},
      {ERROR_TOO_MANY_OPEN_FILES, S::open_write, "Too many files"},
      // A listing fails of its own only for want of handles; other refusals find no entry.
      {ERROR_TOO_MANY_OPEN_FILES, S::list, "Too many files"},
      {ERROR_ACCESS_DENIED, S::list, ""},
      {ERROR_INVALID_NAME, S::open_read, "Bad file name"},
      {ERROR_BAD_PATHNAME, S::create, "Bad file name"},
      {ERROR_FILENAME_EXCED_RANGE, S::open_write, "Bad file name"},
      {ERROR_INVALID_DRIVE, S::open_read, "Device unavailable"},
      {ERROR_DEV_NOT_EXIST, S::open_read, "Device unavailable"},
      {ERROR_DEVICE_NOT_CONNECTED, S::write, "Device unavailable"},
      {ERROR_CRC, S::read, "Device I/O error"},
      {ERROR_READ_FAULT, S::read, "Device I/O error"},
      {ERROR_GEN_FAILURE, S::write, "Device I/O error"},
      {ERROR_WRITE_FAULT, S::write, "Device fault"},
      {ERROR_SECTOR_NOT_FOUND, S::read, "Device I/O error"},
      {ERROR_NOT_DOS_DISK, S::open_read, "Disk-media error"},
      {ERROR_NOT_ENOUGH_MEMORY, S::open_read, "Out of memory"},
      {ERROR_OUTOFMEMORY, S::write, "Out of memory"},
      {ERROR_BROKEN_PIPE, S::write, "Device I/O error"},
      {ERROR_NO_DATA, S::write, "Device I/O error"},
      {ERROR_INVALID_HANDLE, S::read, "Bad file name or number"},
      // Codes that no row names, or that a row leaves to the step, fall to the step's default.
      {ERROR_INVALID_PARAMETER, S::open_read, "File not found"},
      {ERROR_INVALID_PARAMETER, S::open_write, "Too many files"},
      {ERROR_INVALID_PARAMETER, S::create, "Path/File access error"},
      {ERROR_INVALID_PARAMETER, S::read, "Path/File access error"},
      {ERROR_FILE_NOT_FOUND, S::write, "Path/File access error"},
      {ERROR_DISK_FULL, S::open_read, "File not found"},
  };
  for (const Case& c : cases) {
    // Both numbers are traced because the same code stands in several rows with different steps.
    SCOPED_TRACE(std::to_string(c.error) + " step " + std::to_string(static_cast<int>(c.step)));
    EXPECT_EQ(host_message(static_cast<HostError>(c.error), c.step), c.message);
  }
}

// A fresh folder under the system's temporary folder, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  // The process id keeps two runs at the same time apart, and the test name keeps the tests of one
  // run apart. It has to be built inside a running test, as current_test_info() is null outside
  // one.
  TempFolder() {
    path = std::filesystem::temp_directory_path() /
           ("keldra-" + std::to_string(::GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(path);
  }
  // Windows may refuse to delete a file that is still open. Tests declare the folder first, so it
  // is the last local destroyed, after the files opened in it.
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string operator/(std::string_view name) const { return (path / name).string(); }
};

TEST(host_errors_test, real_refusals_come_with_the_codes_of_the_table) {
  TempFolder folder;
  std::string file = folder / "held.lib";
  // Share mode 0 refuses other opens for reading or writing until this handle is closed, which
  // gives the last two rows their sharing violation.
  HANDLE held = ::CreateFileW(std::filesystem::path(file).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    std::string path;
    host::Access access;
    std::string_view message;
  };
  // A missing name in a folder that exists and a missing folder on the way give different codes,
  // hence the first two rows. The third opens the folder itself as if it were a file.
  const Case cases[] = {
      {folder / "missing.lib", host::Access::reading, "File not found"},
      {folder / "nodir\\x.lib", host::Access::reading, "Path not found"},
      {folder.path.string(), host::Access::reading, "Path/File access error"},
      {file, host::Access::reading, "Permission denied"},  // shared with no one
      {file, host::Access::writing, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    host::Opened opened = host::open_existing(c.path, c.access);
    EXPECT_FALSE(opened.file.is_open());
    // The step must follow the access asked for, since the message is looked up by both.
    HostStep step = c.access == host::Access::reading ? HostStep::open_read : HostStep::open_write;
    EXPECT_EQ(host_message(opened.error, step), c.message);
  }
  ::CloseHandle(held);
}

TEST(host_errors_test, a_file_is_cut_written_and_read_back_byte_for_byte) {
  TempFolder folder;
  std::string path = folder / "out.bat";
  {
    host::Opened made = host::create_file(path);
    ASSERT_TRUE(made.file.is_open());
    HostError error = 0;
    // These 14 bytes are longer than the 7 written later, so if the cut did nothing, the old tail
    // would show up in the read below.
    EXPECT_EQ(host::write_block(made.file, "old contents\r\n", 14, error), 14);
  }
  host::Opened again = host::open_existing(path, host::Access::writing);
  ASSERT_TRUE(again.file.is_open());
  EXPECT_EQ(host::kind_of(again.file), host::FileKind::regular);
  HostError error = 0;
  ASSERT_TRUE(host::cut_to_zero(again.file, error));
  // A line feed without a carriage return, a lone carriage return, 0x1A and a zero byte are what
  // text mode or C string handling would change or stop at. That makes 7 bytes, and sizeof less
  // one leaves out the literal's own terminator.
  const char bytes[] = "a\nb\r\x1a\x00z";
  EXPECT_EQ(host::write_block(again.file, bytes, sizeof bytes - 1, error), 7);
  again.file.close();
  host::Opened reading = host::open_existing(path, host::Access::reading);
  char back[32] = {};
  EXPECT_EQ(host::read_block(reading.file, back, sizeof back, error), 7);
  // The length is given on both sides, so the comparison goes on past the zero byte.
  EXPECT_EQ(std::string(back, 7), std::string(bytes, 7));
  // At the end of the file a read gives 0 bytes.
  EXPECT_EQ(host::read_block(reading.file, back, sizeof back, error), 0);
}

// Goes through the whole replacement twice: old.bat exists beforehand, new.bat does not. The order
// is to open the target, create the temporary file, close the target, write the new bytes, then
// put them in place.
TEST(host_errors_test, a_temporary_file_beside_takes_the_place_of_an_old_or_a_missing_file) {
  TempFolder folder;
  auto write_file = [](const std::string& path, std::string_view bytes) {
    host::Opened made = host::create_file(path);
    // In a lambda this ASSERT leaves only the lambda, not the test, and it needs the return type
    // to be void.
    ASSERT_TRUE(made.file.is_open());
    HostError error = 0;
    EXPECT_EQ(host::write_block(made.file, bytes.data(), bytes.size(), error),
              static_cast<std::ptrdiff_t>(bytes.size()));
  };
  auto contents = [](const std::string& path) {
    host::Opened reading = host::open_existing(path, host::Access::reading);
    char back[64] = {};
    HostError error = 0;
    std::ptrdiff_t n = host::read_block(reading.file, back, sizeof back, error);
    // A count of zero or less becomes an empty string, which is how a missing target compares
    // equal to "" below.
    return std::string(back, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  write_file(folder / "old.bat", "old\r\n");
  for (std::string name : {"old.bat", "new.bat"}) {
    SCOPED_TRACE(name);
    std::string target = folder / name;
    host::Opened old = host::open_existing(target, host::Access::writing);
    std::string temporary;
    host::Opened made = host::create_apart(target, old.file.is_open(), temporary);
    ASSERT_TRUE(made.file.is_open());
    // Taken before the close, after which is_open() would no longer tell the two cases apart.
    bool fresh = !old.file.is_open();
    old.file.close();
    // Being in the target's own folder keeps the two files on one volume, where a rename needs no
    // copying.
    EXPECT_EQ(std::filesystem::path(temporary).parent_path(), folder.path);
    HostError error = 0;
    EXPECT_EQ(host::write_block(made.file, "new\r\n", 5, error), 5);
    // The old file stays whole (or none is there) until the new file takes its place.
    EXPECT_EQ(contents(target), name == "old.bat" ? "old\r\n" : "");
    // A copy, because put_in_place is handed `temporary` itself and the name is needed afterwards
    // to check that the file is gone.
    std::string named = temporary;
    ASSERT_EQ(host::put_in_place(made.file, temporary, target, fresh, 0, error),
              host::Placing::done)
        << error;
    EXPECT_EQ(contents(target), "new\r\n");
    EXPECT_FALSE(std::filesystem::exists(named));
  }
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    (void)entry;
    ++entries;
  }
  // Only old.bat and new.bat may remain; a leftover temporary file would raise the count.
  EXPECT_EQ(entries, 2u);
}

// Putting a new file under one name would part it from the other name, which would keep the old
// contents. So the same file must be replaceable with one link and no longer so once a second is
// made.
TEST(host_errors_test, a_file_of_two_hard_links_is_not_replaced) {
  TempFolder folder;
  std::string one = folder / "one.bat";
  std::string two = folder / "two.bat";
  host::Opened made = host::create_file(one);
  ASSERT_TRUE(made.file.is_open());
  std::string target;
  EXPECT_TRUE(host::replaceable(made.file, one, target));
  made.file.close();
  // The file's own path, in the host's full form.
  auto index_of = [](const std::string& path) {
    // The file index identifies a file within its volume, so equal indexes show that two paths
    // lead to the same file even where their texts differ.
    host::Opened opened = host::open_existing(path, host::Access::reading);
    BY_HANDLE_FILE_INFORMATION info{};
    // The File's number is its handle.
    auto handle =
        reinterpret_cast<HANDLE>(opened.file.native());  // NOLINT(performance-no-int-to-ptr)
    EXPECT_TRUE(::GetFileInformationByHandle(handle, &info)) << path;
    // The high half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
    // undefined.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  };
  EXPECT_EQ(index_of(target), index_of(one)) << target;
  // CreateHardLinkW takes the new name first and the existing file second.
  ASSERT_TRUE(::CreateHardLinkW(std::filesystem::path(two).c_str(),
                                std::filesystem::path(one).c_str(), nullptr));
  host::Opened again = host::open_existing(one, host::Access::writing);
  ASSERT_TRUE(again.file.is_open());
  EXPECT_FALSE(host::replaceable(again.file, one, target));
}

}  // namespace
}  // namespace keldra
