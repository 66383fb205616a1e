// The shape of a host's failure table: one row per message, with the host's codes that give
// it and the file steps in which each does; and the message of a step for a code that the
// table does not name.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "base/failure.hh"
#include "host/host_errors.hh"

namespace keldra::host {

inline constexpr int host_step_count = 6;

// A set of HostSteps, one bit each.
using StepSet = unsigned;

constexpr StepSet step_bit(HostStep step) {
  return 1U << static_cast<unsigned>(step);
}

namespace steps {
inline constexpr StepSet open_read = step_bit(HostStep::open_read);
inline constexpr StepSet open_write = step_bit(HostStep::open_write);
inline constexpr StepSet create = step_bit(HostStep::create);
inline constexpr StepSet read = step_bit(HostStep::read);
inline constexpr StepSet write = step_bit(HostStep::write);
inline constexpr StepSet list = step_bit(HostStep::list);
// The three ways of opening a file.
inline constexpr StepSet opening = open_read | open_write | create;
// Every step on a file; a listing is not one.
inline constexpr StepSet every = opening | read | write;
}  // namespace steps

// A code of the host and the steps in which it gives its row's message.
struct CodeSteps {
  HostError error = 0;
  StepSet steps = 0;
};

struct ErrorRow {
  std::string_view message;
  // Unused places stay {0, 0}, which holds in no step.
  std::array<CodeSteps, 8> codes;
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
  for (const ErrorRow& row : table) {
    for (const CodeSteps& code : row.codes) {
      if (code.error == error && (code.steps & step_bit(step)) != 0) return row.message;
    }
  }
  return step_default[static_cast<int>(step)];
}

}  // namespace keldra::host
