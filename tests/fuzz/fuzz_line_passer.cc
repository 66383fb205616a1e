// Random libraries and names through the runner's search, with each way of passing lines
// that this processor runs, checked against a byte-at-a-time model of line reading and the
// search: the same record, the same lines after it, the same failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runner/line_passer.hh"
#include "tests/support/line_model.hh"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (keldra::PasserKind kind : keldra::every_passer_kind) {
    if (!keldra::processor_runs(kind)) {
      std::string_view name = keldra::passer_kind_name(kind);
      (void)std::fprintf(
          stderr,
          "fuzz_line_passer: this processor does not run the %.*s passer: it is not fuzzed\n",
          static_cast<int>(name.size()), name.data());
    }
  }
  return 0;
}

// The first byte: the name's length (1 to 8, in its low three bits) and the room left in
// the text memory (the rest: 0 for all of it, else that many times 64 bytes); then the
// name, upper-cased as a command word is; then the library.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t length = (data[0] & 7u) + 1;
  std::size_t room = data[0] >> 3 == 0 ? keldra::TextMemory::budget - keldra::file_buffer_size
                                       : (data[0] >> 3) * std::size_t{64};
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string name(rest.substr(0, length));
  for (char& c : name) c = keldra::upper_letter(c);
  std::string_view library = rest.substr(name.size());
  keldra::model::Outcome expected = keldra::model::search(library, name, room);
  for (keldra::PasserKind kind : keldra::every_passer_kind) {
    if (!keldra::processor_runs(kind)) continue;
    if (!(keldra::model::searched(kind, library, name, room) == expected)) std::abort();
  }
  return 0;
}
