// The DOS host's failure table, keyed on the extended error codes of int 21h, 59h.
#include "host/host_errors.hh"

#include "base/failure.hh"
#include "host/dos/dos_calls.hh"
#include "host/error_table.hh"

namespace keldra {
namespace {

using host::ErrorRow;
using namespace message;
using namespace host::steps;

// Each extended error code of int 21h, 59h, by the file steps in which it gives the message.
const ErrorRow host_errors[] = {
    {file_not_found, {{{2, open_read | open_write}, {4, open_read}}}},
    {path_not_found, {{{2, create}, {3, opening}}}},
    {path_file_access_error, {{{5, opening}}}},
    {bad_file_name_or_number, {{{6, every}}}},  // invalid handle
    {out_of_memory, {{{8, every}}}},
    {device_unavailable, {{{15, every}}}},  // invalid drive
    // A write-protected disk, a sharing violation, a lock violation.
    {permission_denied, {{{19, every}, {32, every}, {33, every}}}},
    {disk_not_ready, {{{21, every}}}},
    {device_io_error, {{{23, every}, {25, every}, {30, every}, {31, every}}}},
    {disk_media_error, {{{26, every}, {27, every}}}},
    {device_fault, {{{29, every}}}},  // write fault
    // No room in the folder (82: cannot make the entry) or a full disk when creating.
    {too_many_files,
     {{{4, open_write | create | list}, {39, open_write | create}, {82, open_write | create}}}},
    {disk_full, {{{39, write}}}},
};

}  // namespace

namespace host::dos {

std::uint16_t extended_error() {
  Registers r;
  r.ax = 0x5900;
  return static_cast<std::uint16_t>(call_dos(r).ax);
}

}  // namespace host::dos

std::string_view host_message(HostError error, HostStep step) {
  return host::message_in(host_errors, error, step);
}

}  // namespace keldra
