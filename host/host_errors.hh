// The host's failure codes, turned into the messages of the error stop: one table per host.
#pragma once

#include <string_view>

namespace keldra {

// A failure code of the host (errno here; GetLastError on Windows).
using HostError = int;

// The file operation during which the host refused; the same code can mean different
// things in each (no space is "Too many files" when creating but "Disk full" when writing).
// `list` is the look through a folder for a name in another letter case.
enum class HostStep { open_read, open_write, create, read, write, list };

// The error-stop message for the host's `error` during `step`; empty for a refused listing
// that is no failure of its own (the look-up then goes on as if no entry matched).
std::string_view host_message(HostError error, HostStep step);

}  // namespace keldra
