// The Windows host's failure table, keyed on GetLastError.
#include "host/host_errors.hh"

#include <windows.h>

#include "base/failure.hh"
#include "host/error_table.hh"

namespace keldra {
namespace {

using host::ErrorRow;
using namespace message;
// Turns a Windows error code into the message the program reports, where the same code can read
// differently depending on what was being attempted. Each row pairs one code with texts placed by
// step, so position alone gives a text its meaning, and an empty view holds the place of a step
// that has no text. A full disk, for example, gives too_many_files while creating, disk_full while
// writing and nothing while reading. Rows that stop after the fifth text give none for listing;
// only ERROR_TOO_MANY_OPEN_FILES fills that sixth place. The table is constant, and lookups share
// no other state.
constexpr std::string_view none{};

// open_read, open_write, create, read, write, list
const ErrorRow host_errors[] = {
    {ERROR_FILE_NOT_FOUND, {file_not_found, file_not_found, path_not_found, none, none}},
    {ERROR_PATH_NOT_FOUND, {path_not_found, path_not_found, path_not_found, none, none}},
    {ERROR_DIRECTORY, {path_not_found, path_not_found, path_not_found, none, none}},
    {ERROR_INVALID_NAME, {bad_file_name, bad_file_name, bad_file_name, none, none}},
    {ERROR_BAD_PATHNAME, {bad_file_name, bad_file_name, bad_file_name, none, none}},
    {ERROR_FILENAME_EXCED_RANGE, {bad_file_name, bad_file_name, bad_file_name, none, none}},
    {ERROR_ACCESS_DENIED,
     {path_file_access_error, path_file_access_error, path_file_access_error, none, none}},
    // A write-protected disk, and files or ranges that another program holds.
    {ERROR_WRITE_PROTECT,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    {ERROR_SHARING_VIOLATION,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    {ERROR_LOCK_VIOLATION,
     {permission_denied, permission_denied, permission_denied, permission_denied,
      permission_denied}},
    // No space: no room in the directory when creating, a full disk when writing.
    {ERROR_DISK_FULL, {none, too_many_files, too_many_files, none, disk_full}},
    {ERROR_HANDLE_DISK_FULL, {none, too_many_files, too_many_files, none, disk_full}},
    {ERROR_CANNOT_MAKE, {none, too_many_files, too_many_files, none, none}},
    {ERROR_TOO_MANY_OPEN_FILES,
     {file_not_found, too_many_files, too_many_files, none, none, too_many_files}},
    {ERROR_NOT_READY,
     {disk_not_ready, disk_not_ready, disk_not_ready, disk_not_ready, disk_not_ready}},
    {ERROR_INVALID_DRIVE,
     {device_unavailable, device_unavailable, device_unavailable, device_unavailable,
      device_unavailable}},
    {ERROR_DEV_NOT_EXIST,
     {device_unavailable, device_unavailable, device_unavailable, device_unavailable,
      device_unavailable}},
    {ERROR_DEVICE_NOT_CONNECTED,
     {device_unavailable, device_unavailable, device_unavailable, device_unavailable,
      device_unavailable}},
    {ERROR_NOT_DOS_DISK,
     {disk_media_error, disk_media_error, disk_media_error, disk_media_error, disk_media_error}},
    {ERROR_SECTOR_NOT_FOUND,
     {disk_media_error, disk_media_error, disk_media_error, disk_media_error, disk_media_error}},
    {ERROR_FILE_CORRUPT,
     {disk_media_error, disk_media_error, disk_media_error, disk_media_error, disk_media_error}},
    {ERROR_CRC,
     {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {ERROR_SEEK,
     {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {ERROR_READ_FAULT,
     {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {ERROR_GEN_FAILURE,
     {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {ERROR_IO_DEVICE,
     {device_io_error, device_io_error, device_io_error, device_io_error, device_io_error}},
    {ERROR_WRITE_FAULT, {device_fault, device_fault, device_fault, device_fault, device_fault}},
    {ERROR_NOT_ENOUGH_MEMORY,
     {out_of_memory, out_of_memory, out_of_memory, out_of_memory, out_of_memory}},
    {ERROR_OUTOFMEMORY,
     {out_of_memory, out_of_memory, out_of_memory, out_of_memory, out_of_memory}},
    // A reader that went away.
    {ERROR_BROKEN_PIPE, {none, none, none, none, device_fault}},
    {ERROR_NO_DATA, {none, none, none, none, device_fault}},
    {ERROR_INVALID_HANDLE,
     {bad_file_name_or_number, bad_file_name_or_number, bad_file_name_or_number,
      bad_file_name_or_number, bad_file_name_or_number}},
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
