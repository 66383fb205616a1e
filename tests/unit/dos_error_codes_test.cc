// The DOS host's table of extended error codes, read on any host: each code gives the
// message of its step, as the DOS programs report it.
#include "host/dos/error_codes.hh"

#include <gtest/gtest.h>

#include <string>

namespace keldra {
namespace {

std::string_view dos_message(int code, HostStep step) {
  return host::message_in(host::dos::error_codes, code, step);
}

TEST(dos_error_codes_test, each_code_gives_the_message_of_its_step) {
  using S = HostStep;
  struct Case {
    int code;
    HostStep step;
    std::string_view message;
  };
  const Case cases[] = {
      {2, S::open_read, "File not found"},
      {2, S::open_write, "File not found"},
      {2, S::create, "Path not found"},
      {3, S::open_read, "Path not found"},
      {3, S::create, "Path not found"},
      {4, S::open_read, "File not found"},  // no free handle
      {4, S::open_write, "Too many files"},
      {4, S::list, "Too many files"},
      {5, S::open_read, "Path/File access error"},
      {5, S::create, "Path/File access error"},
      {6, S::read, "Bad file name or number"},
      {8, S::open_read, "Out of memory"},
      {15, S::open_read, "Device unavailable"},
      {19, S::write, "Permission denied"},  // write-protected
      {32, S::open_write, "Permission denied"},
      {33, S::read, "Permission denied"},
      {21, S::read, "Disk not ready"},
      {23, S::read, "Device I/O error"},       // data error
      {25, S::read, "Device I/O error"},       // seek error
      {27, S::read, "Device I/O error"},       // sector not found
      {30, S::read, "Device I/O error"},       // read fault
      {31, S::write, "Device I/O error"},      // general failure
      {26, S::open_read, "Disk-media error"},  // unknown media type
      {29, S::write, "Device fault"},
      {39, S::create, "Too many files"},
      {39, S::write, "Disk full"},
      {82, S::create, "Too many files"},
      // Codes that no row names, or that a row leaves to the step, fall to the step's default.
      {1, S::open_read, "File not found"},
      {1, S::open_write, "Too many files"},
      {1, S::create, "Path/File access error"},
      {5, S::read, "Path/File access error"},
      {5, S::write, "Path/File access error"},
      {39, S::open_read, "File not found"},
      {5, S::list, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " step " + std::to_string(static_cast<int>(c.step)));
    EXPECT_EQ(dos_message(c.code, c.step), c.message);
  }
}

}  // namespace
}  // namespace keldra
