// The shape of a host's failure table: each code's message for each file step, and the
// message of a step for a code that the table does not name.
#pragma once

#include <span>
#include <string_view>

#include "base/failure.hh"
#include "host/host_errors.hh"

namespace keldra::host {

inline constexpr int host_step_count = 6;

struct ErrorRow {
  HostError error;
  // One message per HostStep (open_read, open_write, create, read, write, list); an empty
  // one means the step's default.
  std::string_view message[host_step_count];
};

// What a step gives for a code that the table does not name.
inline constexpr std::string_view step_default[host_step_count] = {
    message::file_not_found,          // any other refusal when opening for reading
    message::too_many_files,          // any other refusal when opening for writing
    message::path_file_access_error,  // the creation refused for another reason
    message::path_file_access_error,  // a read refused for another reason
    message::path_file_access_error,  // a write refused for another reason
    {},                               // a listing refused otherwise: the name is not there
};

// The message of `error` during `step` in `table`.
inline std::string_view message_in(std::span<const ErrorRow> table, HostError error,
                                   HostStep step) {
  auto index = static_cast<int>(step);
  for (const ErrorRow& row : table) {
    if (row.error == error && !row.message[index].empty()) return row.message[index];
  }
  return step_default[index];
}

}  // namespace keldra::host
