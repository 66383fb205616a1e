// BREAKER.COM: a resident test program that makes the Ctrl-Break that DOSBox 0.74 cannot
// be given (its keyboard sends no E0h 46h; its DOS never raises int 23h), with a drive
// slow to answer, so that the break finds the next program running:
// - the first read (int 21h, 3Fh) after it is loaded waits, as on a slow drive, and the
//   timer (int 1Ch) counts nine ticks from there;
// - then it does what the BIOS does on Ctrl-Break: the break flag at 0040h:0071h set and
//   int 1Bh called;
// - int 1Bh notes the break, and the next int 21h call with break checking (any call
//   while it is on; the console calls 01h to 0Ch always) raises int 23h before it goes
//   on, as MS-DOS does; the waiting read is that call.
// It turns break checking on (BREAK=ON) and stays resident.
        .code16
        .text
        .globl _start
_start: jmp     install
old21:  .long   0
old1c:  .long   0
pending: .byte  0
armed:  .byte   1
ticks:  .byte   0

hook1c: cmpb    $0, %cs:ticks
        je      2f
        decb    %cs:ticks
        jnz     2f
        pushw   %ds
        pushw   $0x40
        popw    %ds
        orb     $0x80, 0x71             // the BIOS's break flag
        popw    %ds
        int     $0x1B
2:      ljmpw   *%cs:old1c

hook1b: movb    $1, %cs:pending
        iret

hook21: cmpb    $0x3F, %ah
        jne     check
        cmpb    $0, %cs:armed
        je      check
        movb    $0, %cs:armed
        movb    $9, %cs:ticks
        sti
3:      cmpb    $0, %cs:pending         // the read waits for the break
        jne     check
        hlt
        jmp     3b
check:  cmpb    $0, %cs:pending
        je      chain
        cmpb    $0x0C, %ah
        ja      1f
        cmpb    $0x01, %ah
        jae     raise
1:      pushw   %ax
        pushw   %dx
        movw    $0x3300, %ax            // break checking on?
        pushfw
        lcallw  *%cs:old21
        testb   %dl, %dl
        popw    %dx
        popw    %ax
        jz      chain
raise:  movb    $0, %cs:pending
        int     $0x23                   // the program's hook returns: the call goes on
chain:  ljmpw   *%cs:old21

install:
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old21
        movw    %es, old21+2
        movw    $0x351C, %ax
        int     $0x21
        movw    %bx, old1c
        movw    %es, old1c+2
        movw    $0x251B, %ax
        movw    $hook1b, %dx
        int     $0x21
        movw    $0x251C, %ax
        movw    $hook1c, %dx
        int     $0x21
        movw    $0x2521, %ax
        movw    $hook21, %dx
        int     $0x21
        movw    $0x3301, %ax
        movb    $1, %dl
        int     $0x21
        movw    $(install - _start + 0x100 + 15) / 16, %dx
        movw    $0x3100, %ax            // stays resident up to install
        int     $0x21
