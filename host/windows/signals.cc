// The Windows host's console control events: the break and the requests to end.
#include "host/signals.hh"

#include <windows.h>

#include <atomic>

#include "host/windows/windows_host.hh"

namespace keldra::host {
namespace {

std::atomic<int> pending{static_cast<int>(Interruption::none)};
HANDLE wake = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI on_control_event(DWORD type) {
  bool is_break = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  pending.store(static_cast<int>(is_break ? Interruption::break_key : Interruption::terminate));
  if (wake != nullptr) ::SetEvent(wake);
  if (is_break) return TRUE;
  // The console closing, a log-off or a shut-down end the process once this returns: wait
  // here while the program ends itself at its next safe point (the system allows seconds).
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

namespace windows {

HANDLE break_event() {
  return wake;
}

}  // namespace windows

void install_break_handlers(ConsoleUse) {
  if (wake == nullptr) wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_control_event, TRUE);
  // Device faults (no disk in the drive, ...) come back as errors, never as the system's box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
}

void catch_late_signals() {
  // The console's events are all caught from the start.
}

void catch_before_opening() {}

Interruption pending_interruption() {
  return static_cast<Interruption>(pending.load());
}

Interruption take_interruption() {
  auto kind = static_cast<Interruption>(pending.exchange(static_cast<int>(Interruption::none)));
  if (wake != nullptr && kind != Interruption::none) ::ResetEvent(wake);
  return kind;
}

}  // namespace keldra::host
