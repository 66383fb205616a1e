// The DOS host's break and device faults: the Ctrl-Break / Ctrl-C hook (int 23h) notes a
// break for the next safe point, and the critical-error hook (int 24h) fails the call, so
// that a device fault comes back as a refusal and ends the program through the error stop,
// never at DOS's "Abort, Retry, Fail?". DOS puts both hooks back from the program's prefix
// when the program ends.
#include "host/signals.hh"

#include "host/dos/dos_calls.hh"

extern "C" {
// The hooks themselves, in host/dos/start.S.
void dos_break_hook();
void dos_critical_error_hook();
// Set by the break hook.
extern volatile unsigned char dos_break_flag;
}

namespace keldra::host {
namespace {

// The hook lies in the code segment, which DS names for the call (in a .COM it is the
// one segment; in an .EXE the code has its own).
void set_vector(std::uint8_t number, void (*hook)()) {
  std::uint32_t function = 0x2500u | number;
  std::uint32_t offset = dos::near_address(reinterpret_cast<const void*>(hook));
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%cs\n\t"
      "popw %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(function)
      : "d"(offset)
      : "memory", "cc");
}

}  // namespace

void install_break_handlers(ConsoleUse) {
  set_vector(0x23, dos_break_hook);
  set_vector(0x24, dos_critical_error_hook);
}

void catch_late_signals() {
  // The hooks are in place from the start.
}

void catch_before_opening() {}

Interruption pending_interruption() {
  return dos_break_flag != 0 ? Interruption::break_key : Interruption::none;
}

Interruption take_interruption() {
  Interruption pending = pending_interruption();
  dos_break_flag = 0;
  return pending;
}

}  // namespace keldra::host
