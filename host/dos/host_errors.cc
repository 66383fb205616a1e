// The DOS host's failure messages, from its table of extended error codes.
#include "host/host_errors.hh"

#include "host/dos/error_codes.hh"

namespace keldra {

std::string_view host_message(HostError error, HostStep step) {
  return host::message_in(host::dos::error_codes, error, step);
}

}  // namespace keldra
