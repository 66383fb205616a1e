// The failure codes of the host, turned into the messages of the error stop.
#pragma once

#include <string_view>

namespace keldra {

// The file operation during which the host refused; the same code can mean different
// things in each (no space is "Too many files" when creating but "Disk full" when writing).
enum class HostStep { open_read, open_write, create, read, write };

// The error-stop message for the host's `error` (an errno value) during `step`.
std::string_view host_message(int error, HostStep step);

}  // namespace keldra
