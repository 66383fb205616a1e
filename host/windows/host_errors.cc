// The Windows host's failure table, keyed on GetLastError.
#include "host/host_errors.hh"

#include <windows.h>

#include "base/failure.hh"
#include "host/error_table.hh"

namespace keldra {
namespace {

using host::ErrorRow;
using namespace message;
using namespace host::steps;

const ErrorRow host_errors[] = {
    {file_not_found,
     {{{ERROR_FILE_NOT_FOUND, open_read | open_write}, {ERROR_TOO_MANY_OPEN_FILES, open_read}}}},
    {path_not_found,
     {{{ERROR_FILE_NOT_FOUND, create},
       {ERROR_PATH_NOT_FOUND, opening},
       {ERROR_DIRECTORY, opening}}}},
    {bad_file_name,
     {{{ERROR_INVALID_NAME, opening},
       {ERROR_BAD_PATHNAME, opening},
       {ERROR_FILENAME_EXCED_RANGE, opening}}}},
    {path_file_access_error, {{{ERROR_ACCESS_DENIED, opening}}}},
    // A write-protected disk, and files or ranges that another program holds.
    {permission_denied,
     {{{ERROR_WRITE_PROTECT, every},
       {ERROR_SHARING_VIOLATION, every},
       {ERROR_LOCK_VIOLATION, every}}}},
    // No space: no room in the folder when creating, a full disk when writing.
    {too_many_files,
     {{{ERROR_DISK_FULL, open_write | create},
       {ERROR_HANDLE_DISK_FULL, open_write | create},
       {ERROR_CANNOT_MAKE, open_write | create},
       {ERROR_TOO_MANY_OPEN_FILES, open_write | create | list}}}},
    {disk_full, {{{ERROR_DISK_FULL, write}, {ERROR_HANDLE_DISK_FULL, write}}}},
    {disk_not_ready, {{{ERROR_NOT_READY, every}}}},
    {device_unavailable,
     {{{ERROR_INVALID_DRIVE, every},
       {ERROR_DEV_NOT_EXIST, every},
       {ERROR_DEVICE_NOT_CONNECTED, every}}}},
    {disk_media_error, {{{ERROR_NOT_DOS_DISK, every}, {ERROR_FILE_CORRUPT, every}}}},
    // A reader that went away (a pipe) is a device error like any other.
    {device_io_error,
     {{{ERROR_CRC, every},
       {ERROR_SEEK, every},
       {ERROR_SECTOR_NOT_FOUND, every},
       {ERROR_READ_FAULT, every},
       {ERROR_GEN_FAILURE, every},
       {ERROR_IO_DEVICE, every},
       {ERROR_BROKEN_PIPE, write},
       {ERROR_NO_DATA, write}}}},
    {device_fault, {{{ERROR_WRITE_FAULT, every}}}},
    {out_of_memory, {{{ERROR_NOT_ENOUGH_MEMORY, every}, {ERROR_OUTOFMEMORY, every}}}},
    {bad_file_name_or_number, {{{ERROR_INVALID_HANDLE, every}}}},
};

}  // namespace

// The code has to be the one GetLastError gave right after the failed call, as files.cc stores it
// in its HostError results, because the rows are keyed on those numbers. The step matters as much
// as the code: ERROR_FILE_NOT_FOUND has file_not_found for the two kinds of opening but
// path_not_found for creating, since a missing file is no obstacle to making one.
std::string_view host_message(HostError error, HostStep step) {
  // Some codes that files.cc hands out have no row here: ERROR_OPERATION_ABORTED, which
  // interrupted() recognises as a console read cut short, and ERROR_FILE_EXISTS, from
  // create_temporary running out of attempts. ERROR_BROKEN_PIPE has a text for writing alone, as
  // read_block already turns it into an ordinary end of data.
  return host::message_in(host_errors, error, step);
}

}  // namespace keldra
