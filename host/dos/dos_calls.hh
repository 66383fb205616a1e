// The DOS host's way to the system: int 21h with its registers, and bytes outside the
// program's own segment. A .COM program has one segment for code, data and stack, so a
// near pointer is an offset in it and DS = ES = SS = CS throughout.
#pragma once

#include <cstdint>

namespace keldra::host::dos {

// The registers that a call gives and takes; `carry` is the carry flag on return, set
// when DOS refused (AX then holds its code).
struct Registers {
  std::uint32_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  bool carry = false;
};

// int 21h with `r`; DS and ES stay this program's segment.
inline Registers call_dos(Registers r) {
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp\n\t"
      "setc %b6"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=qm"(r.carry)
      :
      : "memory", "cc");
  return r;
}

// An offset in the program's segment, as DOS takes a near address.
inline std::uint32_t near_address(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)) & 0xFFFFu;
}

// The byte and the word at `segment`:`offset` anywhere in the first megabyte.
inline std::uint8_t peek_byte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%%bx), %0" : "=q"(value) : "r"(segment), "b"(offset));
  return value;
}

inline std::uint16_t peek_word(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%%bx), %0" : "=r"(value) : "r"(segment), "b"(offset));
  return value;
}

// The program's segment prefix: the command tail at 80h, the environment's segment at 2Ch.
extern "C" const unsigned char dos_psp[256];

// The code of the last refusal, as extended error information (int 21h, 59h) gives it:
// after a device fault that the critical-error hook failed, the fault itself.
std::uint16_t extended_error();

// The refusal of a call that set the carry flag: its extended error code.
inline int refusal() {
  return extended_error();
}

// Closes and deletes every file still written apart from its name: the end of a run that
// stopped before it closed its batch file, so that the old file stays and no part is left.
void drop_files_apart();

}  // namespace keldra::host::dos
