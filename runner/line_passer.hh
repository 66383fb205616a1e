// The runner's search of the library: line reading, with the lines that cannot be the
// module's passed over a request at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/text_files.hh"
#include "shared/text_memory.hh"

namespace keldra {

// The ways of looking at a request's bytes. Each passes over the same lines; they differ
// only in how many bytes a step takes.
enum class PasserKind : std::uint8_t {
  bytewise,  // a byte a step, on every processor
  sse2,      // sixteen bytes a step (every x86-64 processor)
  avx2,      // thirty-two bytes a step, and whole requests at once (x86-64 with AVX2)
};

inline constexpr std::array<PasserKind, 3> every_passer_kind{PasserKind::bytewise, PasserKind::sse2,
                                                             PasserKind::avx2};

// "bytewise", "sse2" or "avx2".
std::string_view passer_kind_name(PasserKind kind);

// Whether this build and this processor can run `kind`.
bool processor_runs(PasserKind kind);

// The kind the runner takes on this processor: the widest it runs.
PasserKind chosen_passer_kind();

// The record the search found: its line and its name field, each charged to the text
// memory for as long as it lives.
struct FoundRecord {
  TextCharge name_field;
  Text line;
};

// Reads the library from its position as the runner's search does: an end-of-file test
// before each line, then line reading, until the first line whose name field (the text
// before its first ";"), a to z upper-cased, is `module_name` (upper-cased, not empty).
// Nothing after that line is read. No such line: nothing, at the end of data. The lines'
// text charges and failures are those of line reading, whatever `kind` (one that
// processor_runs()) passes over: lines that cannot be the module's are passed over a
// request at a time, without reading them as lines.
std::optional<FoundRecord> find_record(OpenFile& library, TextMemory& memory,
                                       std::string_view module_name,
                                       PasserKind kind = chosen_passer_kind());

}  // namespace keldra
