// The DOS host's failure table, keyed on the extended error codes of int 21h, 59h.
#include "host/host_errors.hh"

#include "base/failure.hh"
#include "host/dos/dos_calls.hh"
#include "host/error_table.hh"

namespace keldra {
namespace {

using host::ErrorRow;
using namespace message;
constexpr std::string_view none{};

// open_read, open_write, create, read, write, list
const ErrorRow host_errors[] = {
    {2, {file_not_found, file_not_found, path_not_found, none, none}},  // file not found
    {3, {path_not_found, path_not_found, path_not_found, none, none}},  // path not found
    {4, {file_not_found, too_many_files, too_many_files, none, none, too_many_files}},
    {5, {path_file_access_error, path_file_access_error, path_file_access_error, none, none}},
    {6,
     {bad_file_name_or_number, bad_file_name_or_number, bad_file_name_or_number,
      bad_file_name_or_number, bad_file_name_or_number}},  // invalid handle
    {8, {out_of_memory, out_of_memory, out_of_memory, out_of_memory, out_of_memory}},
    {15,
     {device_unavailable, device_unavailable, device_unavailable, device_unavailable,
      device_unavailable}},  // invalid drive
    {19,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},  // write-protected disk
    {21, {disk_not_ready, disk_not_ready, disk_not_ready, disk_not_ready, disk_not_ready}},
    {23, {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {25, {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {26,
     {disk_media_error, disk_media_error, disk_media_error, disk_media_error, disk_media_error}},
    {27,
     {disk_media_error, disk_media_error, disk_media_error, disk_media_error, disk_media_error}},
    {29, {device_fault, device_fault, device_fault, device_fault, device_fault}},  // write fault
    {30, {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {31, {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {32,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},  // sharing violation
    {33,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},                                          // lock violation
    {39, {none, too_many_files, too_many_files, none, disk_full}},  // disk full
    {82, {none, too_many_files, too_many_files, none, none}},       // cannot make the entry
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
