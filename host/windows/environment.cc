// The Windows host's environment, in the ANSI code page as the C runtime keeps it.
#include "host/environment.hh"

#include <cstdlib>

namespace keldra::host {

std::vector<std::string_view> environment() {
  std::vector<std::string_view> entries;
  for (char** entry = _environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Entries of the form "=C:=C:\dir" are cmd's current folders of drives, not variables.
    if (**entry != '=') entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace keldra::host
