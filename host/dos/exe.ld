/* A DOS .EXE program in the small model: the code in one segment (CS), the data, the free
   store and the stack in a second one of 64 KB (DS = SS), each from offset 0 of its own.
   The header has no relocations: DOS sets SS from it, and the start sets DS = SS. The
   compiled code reaches data only through DS and SS (its jump tables, in .rodata, hold
   code offsets read through DS), so nothing reads data through CS. The sizes are checked
   here, at link time. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x2000;
ARENA_MIN = DEFINED(ARENA_MIN) ? ARENA_MIN : 0x4000;
/* The free store's last part, held back for the error stop, which writes the screen as it
   stood and then the report (some 2 KB). */
__arena_reserve = 0x1000;
/* The stack's first word lies below the segment's top, so that the code's 32-bit stack
   addresses (ESP plus an offset) stay inside the segment. */
STACK_TOP = 0xFFF0;

SECTIONS
{
  /* The MZ header: 32 bytes, two paragraphs. */
  .header 0 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__file_size % 512)
    SHORT((__file_size + 511) / 512)
    SHORT(0)                              /* no relocations */
    SHORT(2)                              /* the header's paragraphs */
    SHORT(__extra_paragraphs)             /* beyond the file: the data segment's rest */
    SHORT(__extra_paragraphs)
    SHORT(__code_paragraphs)              /* SS: the data segment, after the code */
    SHORT(STACK_TOP)
    SHORT(0)                              /* no checksum */
    SHORT(_start)                         /* IP */
    SHORT(0)                              /* CS: the code, at the load segment */
    SHORT(0x1C)
    SHORT(0)
    LONG(0)
  }
  .text 0 : AT(0x20) {
    KEEP(*(.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __code_paragraphs = __code_size / 16;
  /* The data segment follows the code in the file, each byte at its offset in the
     segment. It keeps its first 16 bytes unused, so that no object has the null
     pointer's address. */
  __data_load = 0x20 + __code_size;
  .data_start 0 : AT(__data_load) { LONG(0) LONG(0) LONG(0) LONG(0) }
  .rodata : AT(__data_load + ADDR(.rodata)) { *(.rodata .rodata.*) }
  .init_array : AT(__data_load + ADDR(.init_array)) {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : AT(__data_load + ADDR(.data)) { *(.data .data.*) . = ALIGN(16); }
  __code_and_data_end = .;
  __file_size = 0x20 + __code_size + __code_and_data_end;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __arena_start = ALIGN(16);
  __arena_end = STACK_TOP + 0x10 - STACK_SIZE;
  __extra_paragraphs = (0x10000 - __code_and_data_end) / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gcc_except_table*) }
}

ASSERT(__code_size <= 0x10000, "the program's code does not fit its 64 KB segment")
ASSERT(__arena_end - __arena_start >= ARENA_MIN,
       "the program leaves the free store too little room in its 64 KB data segment")
