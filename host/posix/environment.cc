// The POSIX host's environment.
#include "host/environment.hh"

extern char** environ;

namespace keldra::host {

std::vector<std::string_view> environment() {
  std::size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  return {environ, environ + count};
}

}  // namespace keldra::host
