// Writing to the host's file descriptors.
#pragma once

#include <string_view>

namespace keldra {

// Writes all of `bytes` to `fd`, retrying on EINTR. False when the descriptor took
// nothing more; errno then says why (0 when a write took no byte without an error).
bool write_all(int fd, std::string_view bytes);

}  // namespace keldra
