// Arbitrary library bytes through line reading and field splitting, checked against a
// byte-at-a-time model of the line rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/text_files.hh"
#include "tests/support/line_model.hh"

namespace {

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
  int handle = keldra::model::memory_file(bytes);
  check(handle >= 0);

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
  check(lines == keldra::model::lines(bytes));
  return 0;
}
