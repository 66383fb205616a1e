// Arbitrary library bytes through line reading and field splitting, checked against a
// byte-at-a-time model of the line rules.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/text_files.hh"

namespace {

// The lines of `bytes` as the rules give them, one byte at a time.
std::vector<std::string> model_lines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));  // nothing from a 1Ah on is ever delivered
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::string line;
    bool lf_mark = false;
    while (pos < bytes.size()) {
      char byte = bytes[pos++];
      if (byte == '\0') {
        lf_mark = false;
      } else if (byte == '\n') {
        line += byte;
        lf_mark = true;
      } else if (byte == '\r' && !lf_mark) {
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
        break;
      } else {
        line += byte;
        lf_mark = false;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void check_fields(std::string_view line) {
  keldra::Fields fields = keldra::split_fields(line);
  check(fields.taken >= 0 && fields.taken <= 8);
  check(fields.line_count() == fields.taken - 2);
  std::string rebuilt;
  for (int k = 0; k < 8; ++k) {
    std::string_view field = fields.field[static_cast<std::size_t>(k)];
    check(field.find(';') == std::string_view::npos);
    if (k < fields.taken) {
      rebuilt.append(field);
      rebuilt += ';';
    } else {
      check(field.empty());
    }
  }
  // The fields and their semicolons are the start of the line; fewer than eight are
  // taken only when no further ";" follows.
  check(line.substr(0, rebuilt.size()) == rebuilt);
  if (fields.taken < 8) check(line.find(';', rebuilt.size()) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int handle = ::memfd_create("library", MFD_CLOEXEC);
  check(handle >= 0);
  check(::write(handle, data, size) == static_cast<ssize_t>(size));
  ::lseek(handle, 0, SEEK_SET);

  keldra::TextMemory memory;
  std::vector<std::string> lines;
  {
    keldra::OpenFile file =
        keldra::adopt_handle(memory, keldra::host::File(handle), keldra::Direction::reading);
    try {
      while (!keldra::end_of_file(file)) {
        keldra::Text line = keldra::read_line(file);
        check_fields(line.view());
        lines.push_back(line.str());
      }
    } catch (const keldra::Failure&) {
      check(false);  // inputs shorter than a text never fail
    }
    check(keldra::end_of_file(file));
  }
  check(memory.in_use == 0);
  check(lines == model_lines(bytes));
  return 0;
}
