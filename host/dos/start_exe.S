// The start of a DOS program (.EXE, small model): DOS sets CS:IP and SS:SP from the
// header, with DS = ES = the program's prefix. The data segment is SS: DS and ES become
// it, after the prefix is copied into dos_psp for the command tail and the environment.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        movw    %ss, %ax
        movw    %ax, %es
        movw    $__bss_start, %di       // zeroed data
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        xorw    %si, %si                // the prefix, from DS:0 into ES:dos_psp
        movw    $dos_psp, %di
        movw    $128, %cx
        rep movsw
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %cs:dos_data_segment
        movzwl  %sp, %esp               // the compiled code addresses the stack through ESP
        xorl    %ebp, %ebp
        calll   dos_start_up            // static constructors, the words of the command tail
        pushl   $dos_argv
        pushl   dos_argc
        calll   main
        movb    $0x4C, %ah              // ends with the status main gives (always 0)
        int     $0x21

// The data segment, for the hooks, which start with DS as the interrupted code had it.
        .globl dos_data_segment
dos_data_segment:
        .word   0

// Ctrl-Break and Ctrl-C (int 23h): noted, and DOS goes on with the call it was in.
        .text
        .globl dos_break_hook
dos_break_hook:
        pushw   %ds
        movw    %cs:dos_data_segment, %ds
        movb    $1, dos_break_flag
        popw    %ds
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

        .bss
        .globl dos_psp
dos_psp:
        .skip   256
