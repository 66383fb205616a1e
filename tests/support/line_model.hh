// Line reading and the runner's search as the byte rules give them, one byte at a time,
// and the runner's search run so that it can be compared with them.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hh"
#include "base/letters.hh"
#include "runner/line_passer.hh"
#include "shared/text_files.hh"
#include "shared/text_memory.hh"

namespace keldra::model {

// The lines of `bytes`: a CR ends the line and an LF right after it goes with it, a CR
// right after an LF of the line is part of it, 00h is dropped, and nothing from a 1Ah on
// is delivered.
inline std::vector<std::string> lines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> found;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::string line;
    bool lf_mark = false;
    while (pos < bytes.size()) {
      char byte = bytes[pos++];
      if (byte == '\0') {
        lf_mark = false;
      } else if (byte == '\r' && !lf_mark) {
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
        break;
      } else {
        line += byte;
        lf_mark = byte == '\n';
      }
    }
    found.push_back(line);
  }
  return found;
}

// What the search gives: the matching line, then the lines still to read after it; or
// the failure that ends it.
struct Outcome {
  std::optional<std::string> found;
  std::vector<std::string> rest;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << (o.found ? "found [" + *o.found + "]" : "not found") << ", " << o.rest.size()
      << " lines after";
  if (!o.failure.empty()) out << ", failed: " << o.failure;
  return out;
}

// The search: the first line whose text before its first ";", a to z upper-cased, is
// `name`. `room` is what the text memory has left beside the file's buffer: each line,
// and then its name field beside it, must fit, or the search ends in "Out of string space".
inline Outcome search(std::string_view bytes, std::string_view name, std::size_t room) {
  std::vector<std::string> all = lines(bytes);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& line = all[i];
    if (line.size() > room || line.size() > TextMemory::text_limit) {
      return {std::nullopt, {}, "Out of string space"};
    }
    std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;
    if (line.size() + semicolon > room) return {std::nullopt, {}, "Out of string space"};
    std::string field = line.substr(0, semicolon);
    for (char& c : field) c = upper_letter(c);
    if (field == name)
      return {line, {all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end()}, ""};
  }
  return {};
}

// A file in memory holding `bytes`, positioned at its start; -1 when none can be made.
inline int memory_file(std::string_view bytes) {
  int handle = ::memfd_create("library", MFD_CLOEXEC);
  if (handle < 0) return -1;
  if (::write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ::close(handle);
    return -1;
  }
  ::lseek(handle, 0, SEEK_SET);
  return handle;
}

// The runner's search with `kind` (one the processor runs) over `bytes`, with `room` left
// in the text memory beside the file's buffer, then line reading of what is left (with
// all the memory free). While the found record lives the memory holds the buffer, its
// line and its name field, and after it only the buffer; when not, the failure says so.
inline Outcome searched(PasserKind kind, std::string_view bytes, std::string_view name,
                        std::size_t room) {
  TextMemory memory;
  memory.in_use = TextMemory::budget - file_buffer_size - room;
  const std::size_t before = memory.in_use + file_buffer_size;
  OpenFile file = adopt_handle(memory, host::File(memory_file(bytes)), Direction::reading);
  Outcome outcome;
  try {
    if (std::optional<FoundRecord> record = find_record(file, memory, name, kind)) {
      outcome.found = record->line.str();
      if (memory.in_use != before + record->line.size() + record->name_field.size()) {
        outcome.failure = "the found record's charges are wrong";
      }
    }
  } catch (const Failure& failure) {
    outcome.failure = failure.message;
    return outcome;
  }
  if (memory.in_use != before) outcome.failure = "charges left after the search";
  if (outcome.found) {
    // What is left is read with the whole memory free: only where the search stopped counts.
    memory.in_use = file_buffer_size;
    while (!end_of_file(file)) outcome.rest.push_back(read_line(file).str());
  } else if (!end_of_file(file)) {
    outcome.failure = "the search ended before the end of data";
  }
  return outcome;
}

}  // namespace keldra::model
