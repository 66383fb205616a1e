// The start of a DOS program (.COM): DOS loads it at offset 100h of one segment, with
// CS = DS = ES = SS, the program's prefix below it and SP at the segment's top.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        movzwl  %sp, %esp               // the compiled code addresses the stack through ESP
        xorl    %ebp, %ebp
        movw    $__bss_start, %di       // zeroed data
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dos_start_up            // static constructors, the words of the command tail
        pushl   $dos_argv
        pushl   dos_argc
        calll   main
        movb    $0x4C, %ah              // ends with the status main gives (always 0)
        int     $0x21

// Ctrl-Break and Ctrl-C (int 23h): noted, and DOS goes on with the call it was in.
        .text
        .globl dos_break_hook
dos_break_hook:
        movb    $1, %cs:dos_break_flag
        iret

// A device fault (int 24h): the call fails (AL = 3), and its extended error says why.
        .globl dos_critical_error_hook
dos_critical_error_hook:
        movb    $3, %al
        iret

        .data
        .globl dos_break_flag
dos_break_flag:
        .byte   0
