// The DOS host's console: the standard handles, the CON device and the error stop's key wait.
#include "host/console.hh"

#include "host/clock.hh"
#include "host/dos/dos_calls.hh"

namespace keldra::host {
namespace {

using dos::call_dos;
using dos::Registers;

// A DOS program answers "/?"; "--help" and "--version" as on the other hosts.
constexpr std::string_view usage_forms[] = {"/?", "--help"};
constexpr std::string_view version_forms[] = {"--version"};

// The BIOS keyboard (int 16h): a key waiting, and taking one.
bool key_waiting() {
  std::uint8_t none = 0;
  asm volatile("movb $0x01, %%ah\n\tint $0x16\n\tsetz %0" : "=qm"(none) : : "eax", "cc");
  return none == 0;
}

void take_key() {
  asm volatile("xorb %%ah, %%ah\n\tint $0x16" : : : "eax", "cc");
}

}  // namespace

QuestionForms question_forms() {
  return {usage_forms, version_forms, "\r\n"};
}

void open_missing_standard_streams() {
  // DOS gives every program its five standard handles.
}

bool is_console(Standard stream) {
  // Device information (int 21h, 4400h): a device (bit 7) that is the console's input
  // (bit 0) or output (bit 1).
  Registers r;
  r.ax = 0x4400;
  r.bx = static_cast<std::uint32_t>(stream);
  r = call_dos(r);
  if (r.carry || (r.dx & 0x80) == 0) return false;
  return (r.dx & (stream == Standard::input ? 0x01 : 0x02)) != 0;
}

bool write_all(Standard stream, std::string_view bytes, HostError* error) {
  while (!bytes.empty()) {
    Registers r;
    r.ax = 0x4000;
    r.bx = static_cast<std::uint32_t>(stream);
    r.cx = static_cast<std::uint32_t>(bytes.size());
    r.dx = dos::near_address(bytes.data());
    r = call_dos(r);
    if (r.carry) {
      if (error != nullptr) *error = dos::refusal();
      return false;
    }
    std::size_t n = r.ax & 0xFFFF;
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

void wait_for_any_key(int pause_ms) {
  if (!is_console(Standard::input)) return;
  sleep_ms(pause_ms);
  while (key_waiting()) take_key();  // what was typed ahead and during the pause
  take_key();
}

}  // namespace keldra::host
