// The Windows host's console: the standard handles, writing, and the error stop's key wait.
#include "host/console.hh"

#include <windows.h>

#include <algorithm>

#include "host/clock.hh"
#include "host/windows/windows_host.hh"

namespace keldra::host {

namespace windows {

// Works in two calls: the first has no buffer and only returns the length needed, the second fills
// a string of that length. The length of `text` is passed explicitly, so it needs no terminating
// zero and none is counted. Empty text returns early because the system call treats a length of 0
// as an error.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int size =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Sized and filled in two calls like wide(). A character that the ANSI code page lacks comes back
// as a substitute, so the result may not convert back to the same name; replaceable() compares the
// round trip for that reason.
std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// The handle stays the process's own and is not for callers to close; duplicate_standard() makes a
// copy for a File to own.
HANDLE standard_handle(Standard stream) {
  switch (stream) {
    case Standard::input:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case Standard::output:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case Standard::error:
      break;
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

// GetConsoleMode succeeds for console handles only, so a pipe, a disk file or NUL gives false.
bool is_console_handle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool is_shift_or_lock(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// Sends at most 16384 bytes a call and moves on by what was taken: 40000 bytes go as 16384, 16384
// and 7232 when each call takes its whole chunk. Empty `bytes` succeed without a call.
bool write_all_handle(HANDLE handle, std::string_view bytes) {
  bool console = is_console_handle(handle);
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 16384));
    DWORD put = 0;
    bool ok = console ? ::WriteConsoleA(handle, bytes.data(), chunk, &put, nullptr)
                      : ::WriteFile(handle, bytes.data(), chunk, &put, nullptr);
    // A call that succeeds but takes nothing counts as a failure, or the loop would never end.
    if (!ok || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

}  // namespace windows

namespace {

// cmd's own commands answer "/?"; the Linux forms are answered as well, so that a user of
// both hosts asks alike.
constexpr std::string_view usage_forms[] = {"/?", "--help"};
constexpr std::string_view version_forms[] = {"--version"};
constexpr std::string_view check_forms[] = {"/check", "--check"};
constexpr std::string_view list_forms[] = {"--list"};

}  // namespace

QuestionForms question_forms() {
  return {usage_forms, version_forms, "\r\n", check_forms, list_forms};
}

bool is_console(Standard stream) {
  // Not _isatty: that is true for NUL too.
  return windows::is_console_handle(windows::standard_handle(stream));
}

// `error` is set only on failure and may be null.
bool write_all(Standard stream, std::string_view bytes, HostError* error) {
  ::SetLastError(0);
  bool all = windows::write_all_handle(windows::standard_handle(stream), bytes);
  if (!all && error != nullptr) *error = static_cast<HostError>(::GetLastError());
  return all;
}

void wait_for_any_key(int pause_ms) {
  HANDLE in = windows::standard_handle(Standard::input);
  sleep_ms(pause_ms);
  DWORD saved = 0;
  // Input that is not a console has no keys to wait for: only the pause is kept.
  if (!::GetConsoleMode(in, &saved)) return;
  // The break keys are keys here too; nothing is echoed.
  ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                   ENABLE_ECHO_INPUT));
  // Typed-ahead keys are dropped, also those still on their way into the buffer.
  do {
    ::FlushConsoleInputBuffer(in);
  } while (::WaitForSingleObject(in, 50) == WAIT_OBJECT_0);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    // With Shift+A, the press of Shift is passed over and the press of A ends the wait; releases
    // never do.
    if (key.bKeyDown && !windows::is_shift_or_lock(key.wVirtualKeyCode)) break;
  }
  ::SetConsoleMode(in, saved);
}

}  // namespace keldra::host
