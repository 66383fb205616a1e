#include "host/host_errors.hh"

#include <cerrno>

#include "shared/failure.hh"

namespace keldra {
namespace {

constexpr int step_count = 5;

struct ErrorRow {
  HostError error;
  // One message per HostStep; an empty one means the step's default.
  std::string_view message[step_count];
};

using namespace message;
constexpr std::string_view none{};

// open_read, open_write, create, read, write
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
    {EMFILE, {file_not_found, too_many_files, too_many_files, none, none}},
    {ENFILE, {file_not_found, too_many_files, too_many_files, none, none}},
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

// What a step gives for a code that the table does not name.
constexpr std::string_view step_default[step_count] = {
    file_not_found,          // any other refusal when opening for reading
    too_many_files,          // any other refusal when opening for writing
    path_file_access_error,  // the creation refused for another reason
    path_file_access_error,  // a read refused for another reason
    path_file_access_error,  // a write refused for another reason
};

}  // namespace

std::string_view host_message(HostError error, HostStep step) {
  auto index = static_cast<int>(step);
  for (const ErrorRow& row : host_errors) {
    if (row.error == error && !row.message[index].empty()) return row.message[index];
  }
  return step_default[index];
}

}  // namespace keldra
