/* A DOS .COM program: one segment of 64 KB for code, data, the free store and the stack.
   DOS loads the file at offset 100h, after the program's segment prefix, and starts it at
   its first byte. The sizes are checked here, at link time. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

/* The stack below the segment's top; the free store takes what lies between the data
   and the stack, and must have room for the texts of a run. */
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x2000;
ARENA_MIN = DEFINED(ARENA_MIN) ? ARENA_MIN : 0x2000;
/* The free store's last part, held back for the error stop's report. */
__arena_reserve = 0x400;

SECTIONS
{
  dos_psp = 0;
  . = 0x100;
  .text : {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __code_and_data_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __arena_start = ALIGN(16);
  __arena_end = 0x10000 - STACK_SIZE;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gcc_except_table*) }
}

ASSERT(__arena_end - __arena_start >= ARENA_MIN,
       "the program leaves the free store too little room in its 64 KB segment")
