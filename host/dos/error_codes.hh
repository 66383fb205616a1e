// The DOS host's failure table: each extended error code of int 21h, 59h, by the file steps
// in which it gives its message. Apart from the calls, so that any build can read it.
#pragma once

#include "base/failure.hh"
#include "host/error_table.hh"

namespace keldra::host::dos {

inline constexpr ErrorRow error_codes[] = {
    {message::file_not_found, {{{2, steps::open_read | steps::open_write}, {4, steps::open_read}}}},
    {message::path_not_found, {{{2, steps::create}, {3, steps::opening}}}},
    {message::path_file_access_error, {{{5, steps::opening}}}},
    {message::bad_file_name_or_number, {{{6, steps::every}}}},  // invalid handle
    {message::out_of_memory, {{{8, steps::every}}}},
    {message::device_unavailable, {{{15, steps::every}}}},  // invalid drive
    // A write-protected disk, a sharing violation, a lock violation.
    {message::permission_denied, {{{19, steps::every}, {32, steps::every}, {33, steps::every}}}},
    {message::disk_not_ready, {{{21, steps::every}}}},
    // A data (CRC) error, a seek error, a sector not found, a read fault, a general failure.
    {message::device_io_error,
     {{{23, steps::every},
       {25, steps::every},
       {27, steps::every},
       {30, steps::every},
       {31, steps::every}}}},
    {message::disk_media_error, {{{26, steps::every}}}},  // unknown media type
    {message::device_fault, {{{29, steps::every}}}},      // write fault
    // No room in the folder (82: cannot make the entry) or a full disk when creating.
    {message::too_many_files,
     {{{4, steps::open_write | steps::create | steps::list},
       {39, steps::open_write | steps::create},
       {82, steps::open_write | steps::create}}}},
    {message::disk_full, {{{39, steps::write}}}},
};

}  // namespace keldra::host::dos
