// The POSIX host's environment.
#include "host/environment.hh"

extern char** environ;

namespace keldra::host {

std::vector<std::string_view> environment() {
  std::vector<std::string_view> entries;
  std::size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  entries.reserve(count);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

}  // namespace keldra::host
