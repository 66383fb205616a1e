// What the Windows host's files share: text in the ANSI code page turned into UTF-16 and
// back, the standard handles, and the event that a console control event sets.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host/files.hh"

namespace keldra::host::windows {

// The bytes of `text` (the ANSI code page, as the command line and environment come) in UTF-16.
std::wstring wide(std::string_view text);

// The UTF-16 text `text` in the ANSI code page.
std::string narrow(std::wstring_view text);

// The handle of a standard stream; INVALID_HANDLE_VALUE or null when there is none.
HANDLE standard_handle(Standard stream);

// True when `handle` is a console (input buffer or screen buffer), not a file, pipe or NUL.
bool is_console_handle(HANDLE handle);

// A manual-reset event that a console control event (the break, the console closing) sets,
// so that a wait on the console wakes up; null before install_break_handlers.
HANDLE break_event();

// True for the keys that put nothing into the PC's keyboard buffer: a shift or lock key alone.
bool is_shift_or_lock(WORD virtual_key);

// Writes all of `bytes` to `handle`, a console by WriteConsoleA (which takes the bytes in
// the console's output code page) or anything else by WriteFile. False when it took nothing
// more; GetLastError then says why.
bool write_all_handle(HANDLE handle, std::string_view bytes);

}  // namespace keldra::host::windows
