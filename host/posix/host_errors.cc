// The POSIX host's failure table, keyed on errno.
#include "host/host_errors.hh"

#include <cerrno>

#include "base/failure.hh"
#include "host/error_table.hh"

namespace keldra {
namespace {

using host::ErrorRow;
using namespace message;
// Turns an errno value and the step that failed into the message the user sees. Each row pairs one
// errno with its texts, placed by position in the order of the steps listed above the table, so a
// text put in or left out midway shifts all that follow it in that row. This empty text keeps the
// place of a step for which a row has no message. A row may stop early: those with five texts give
// none for list, while EMFILE and ENFILE spell out the sixth.
constexpr std::string_view none{};

// open_read, open_write, create, read, write, list
const ErrorRow host_errors[] = {
    {ENOENT, {file_not_found, file_not_found, path_not_found, none, none}},
    {ENOTDIR, {path_not_found, path_not_found, path_not_found, none, none}},
    {ELOOP, {path_not_found, path_not_found, path_not_found, none, none}},
    {ENAMETOOLONG, {bad_file_name, bad_file_name, bad_file_name, none, none}},
    {EACCES, {path_file_access_error, path_file_access_error, path_file_access_error, none, none}},
    {EPERM, {path_file_access_error, path_file_access_error, path_file_access_error, none, none}},
    {EISDIR, {path_file_access_error, path_file_access_error, path_file_access_error, none, none}},
    // A read-only file system is the write-protected disk; the rest are locks held elsewhere.
    {EROFS,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    {ETXTBSY,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    {EAGAIN,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    {EBUSY,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    {ENOLCK,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    // No space: no room in the directory when creating, a full disk when writing.
    {ENOSPC, {none, too_many_files, too_many_files, none, disk_full}},
    {EDQUOT, {none, too_many_files, too_many_files, none, disk_full}},
    {EFBIG, {none, none, none, none, disk_full}},
    {EMFILE, {file_not_found, too_many_files, too_many_files, none, none, too_many_files}},
    {ENFILE, {file_not_found, too_many_files, too_many_files, none, none, too_many_files}},
    {EIO, {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {ENXIO,
     {device_unavailable, device_unavailable, device_unavailable, device_unavailable,
      device_unavailable}},
    {ENODEV,
     {device_unavailable, device_unavailable, device_unavailable, device_unavailable,
      device_unavailable}},
    {ENOMEDIUM, {disk_not_ready, disk_not_ready, disk_not_ready, disk_not_ready, disk_not_ready}},
    {EMEDIUMTYPE,
     {disk_media_error, disk_media_error, disk_media_error, disk_media_error, disk_media_error}},
    {ENOMEM, {out_of_memory, out_of_memory, out_of_memory, out_of_memory, out_of_memory}},
    {EPIPE, {none, none, none, none, device_fault}},
    {EBADF,
     {bad_file_name_or_number, bad_file_name_or_number, bad_file_name_or_number,
      bad_file_name_or_number, bad_file_name_or_number}},
};

}  // namespace

// The same errno can read differently by step, so the caller must pass the step that really
// failed: ENOSPC gives too_many_files for create but disk_full for write, and ENOENT gives
// file_not_found for open_read but path_not_found for create, where it is the folder that is
// missing. EINTR, which read_block reports for a pending break, and EEXIST, which create_temporary
// returns after 64 taken names, have no row here; callers can tell the first with interrupted().
std::string_view host_message(HostError error, HostStep step) {
  return host::message_in(host_errors, error, step);
}

}  // namespace keldra
