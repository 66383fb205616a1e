// The DOS host's key input: the key watcher on the keyboard interrupt (int 9). Each code
// from the keyboard (port 60h: scan codes, the extended prefix E0h, releases) goes, with
// the BIOS's shift state (0040h:0017h), to the watcher; a code that an armed trap takes
// is acknowledged and goes no further; every other one goes on to the BIOS, which puts
// its key in the keyboard buffer, where COMMAND.COM finds it after the end.
#include "console_io/key_input.hh"

#include <cstdint>
#include <utility>

#include "host/dos/dos_calls.hh"
#include "host/signals.hh"

extern "C" {
// The hook itself (below), and the BIOS's hook that it passes codes on to, as segment and
// offset; both lie in the code segment, and the hook finds the data through
// dos_data_segment (host/dos/start_exe.S).
void dos_key_hook();
// The hook's own stack, in the data segment: the interrupted code's may be anyone's.
unsigned char dos_key_stack[512];
// Called by the hook on its own stack with DS = SS = the data segment: true when the code
// was taken.
bool dos_key_code(std::uint32_t code);
}

// Plain 16-bit code, with the operand sizes written out.
asm(R"(
        .code16
        .text
        .globl dos_key_hook
dos_old_key_hook:
        .long   0
dos_key_hook:
        pushal
        pushw   %ds
        pushw   %es
        movw    %cs:dos_data_segment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %bx
        movl    %esp, %ecx
        movw    %ax, %ss
        movl    $dos_key_stack+512, %esp
        pushl   %ecx
        pushl   %ebx
        inb     $0x60, %al
        movzbl  %al, %eax
        pushl   %eax
        calll   dos_key_code
        addl    $4, %esp
        popl    %ebx
        popl    %ecx
        movw    %bx, %ss
        movl    %ecx, %esp
        testb   %al, %al
        jnz     1f
        popw    %es
        popw    %ds
        popal
        ljmp    *%cs:dos_old_key_hook
1:      inb     $0x61, %al
        orb     $0x80, %al
        outb    %al, $0x61
        andb    $0x7F, %al
        outb    %al, $0x61
        movb    $0x20, %al
        outb    %al, $0x20
        popw    %es
        popw    %ds
        popal
        iret

        .globl dos_take_key_vector
dos_take_key_vector:
        pushl   %ebx
        pushw   %es
        movw    $0x3509, %ax
        int     $0x21
        movw    %bx, %cs:dos_old_key_hook
        movw    %es, %cs:dos_old_key_hook+2
        popw    %es
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $0x2509, %ax
        movw    $dos_key_hook, %dx
        int     $0x21
        popw    %ds
        popl    %ebx
        retl

        .globl dos_give_back_key_vector
dos_give_back_key_vector:
        pushw   %ds
        movw    %cs:dos_old_key_hook, %dx
        movw    %cs:dos_old_key_hook+2, %ds
        movw    $0x2509, %ax
        int     $0x21
        popw    %ds
        retl

        .code16gcc      // the compiled code's own mode again
)");

extern "C" {
void dos_take_key_vector();
void dos_give_back_key_vector();
}

namespace keldra {
namespace {

// The watcher's traps while the hook is in place, and the keyboard opt-in; the hook can
// reach nothing else.
KeyTraps* watched_traps = nullptr;
KeyOptions watched_options;
// The extended prefix came, and the code after it is the rest of its key.
bool after_prefix = false;

class KeyboardHook final : public KeySource {
 public:
  ~KeyboardHook() override { remove(); }
  void install(KeyTraps& traps) override {
    if (installed_) return;
    watched_traps = &traps;
    dos_take_key_vector();
    installed_ = true;
  }
  void wait(KeyTraps& traps, const std::function<void()>& before_blocking) override {
    if (before_blocking) before_blocking();
    // The hook marks a taken key's trap; the break hook notes a break.
    while (!traps.activity && host::pending_interruption() == host::Interruption::none)
      asm volatile("sti\n\thlt" ::: "memory");
  }
  void remove() override {
    if (!installed_) return;
    dos_give_back_key_vector();
    watched_traps = nullptr;
    installed_ = false;
  }

 private:
  bool installed_ = false;
};

// The BIOS notes the extended prefix, which it was given, in bit 1 of 0040h:0096h for the
// code after it; that code taken here never reaches it, so the note goes too.
void forget_bios_prefix() {
  asm volatile(
      "pushw %%es\n\t"
      "movw $0x40, %%ax\n\t"
      "movw %%ax, %%es\n\t"
      "andb $0xFD, %%es:0x96\n\t"
      "popw %%es"
      :
      :
      : "eax", "memory", "cc");
}

}  // namespace

std::unique_ptr<KeySource> terminal_key_source(Terminal&, KeyboardTimes, KeyOptions options) {
  watched_options = options;
  return std::make_unique<KeyboardHook>();
}

}  // namespace keldra

bool dos_key_code(std::uint32_t code) {
  using namespace keldra;
  if (watched_traps == nullptr) return false;
  std::uint8_t shift = host::dos::peek_byte(0x40, 0x17);
  if (!watched_options.any_keys)
    return watch_code(*watched_traps, static_cast<std::uint8_t>(code), shift);
  // With the opt-in each key goes whole, as the keyboard tells it, the way the other hosts
  // give theirs: the separate cursor keys and keypad Enter lose their prefix, the locks go
  // from the shift state.
  if (code == 0xE0 || code == 0xE1) {
    after_prefix = true;
    return false;
  }
  KeyCode key{static_cast<std::uint8_t>(code), shift, std::exchange(after_prefix, false)};
  if (!watch_key(*watched_traps, key_as_watched(key, watched_options))) return false;
  if (key.extended) forget_bios_prefix();
  return true;
}
