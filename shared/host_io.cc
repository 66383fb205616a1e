/*
 * Loops over write(2) until the whole buffer is taken.
 */
#include "shared/host_io.hh"

#include <unistd.h>

#include <cerrno>

namespace keldra {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero return leaves errno untouched, so an older code would mislead.
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace keldra
