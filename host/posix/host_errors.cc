// The POSIX host's failure table, keyed on errno.
#include "host/host_errors.hh"

#include <cerrno>

#include "base/failure.hh"
#include "host/error_table.hh"

namespace keldra {
namespace {

using host::ErrorRow;
using namespace message;
using namespace host::steps;

const ErrorRow host_errors[] = {
    {file_not_found,
     {{{ENOENT, open_read | open_write}, {EMFILE, open_read}, {ENFILE, open_read}}}},
    {path_not_found, {{{ENOENT, create}, {ENOTDIR, opening}, {ELOOP, opening}}}},
    {bad_file_name, {{{ENAMETOOLONG, opening}}}},
    {path_file_access_error, {{{EACCES, opening}, {EPERM, opening}, {EISDIR, opening}}}},
    // A read-only file system is the write-protected disk; the rest are locks held elsewhere.
    {permission_denied,
     {{{EROFS, every}, {ETXTBSY, every}, {EAGAIN, every}, {EBUSY, every}, {ENOLCK, every}}}},
    // No space: no room in the folder when creating, a full disk when writing.
    {too_many_files,
     {{{ENOSPC, open_write | create},
       {EDQUOT, open_write | create},
       {EMFILE, open_write | create | list},
       {ENFILE, open_write | create | list}}}},
    {disk_full, {{{ENOSPC, write}, {EDQUOT, write}, {EFBIG, write}}}},
    // A reader that went away (a pipe or FIFO) is a device error like any other.
    {device_io_error, {{{EIO, every}, {EPIPE, write}}}},
    {device_unavailable, {{{ENXIO, every}, {ENODEV, every}}}},
    {disk_not_ready, {{{ENOMEDIUM, every}}}},
    {disk_media_error, {{{EMEDIUMTYPE, every}}}},
    {out_of_memory, {{{ENOMEM, every}}}},
    {bad_file_name_or_number, {{{EBADF, every}}}},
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
