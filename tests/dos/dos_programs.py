"""Small DOS programs that the tests run inside DOSBox beside the kit's, written out byte
by byte: each is a .COM of a few instructions. And a key sent to DOSBox's window by keycode."""

import ctypes
import time

# A .COM that writes the text memory of the 80 by 25 colour mode (4,000 bytes at B800h:0000,
# a code and an attribute each cell, row by row) to standard output, then the cursor's
# column and row (from 0) as the video BIOS tells them.
SCREEN_DUMPER = bytes([
    0xB4, 0x03, 0x30, 0xFF, 0xCD, 0x10,  # mov ah, 3; xor bh, bh; int 10h: the cursor in DX
    0x89, 0x16, 0x2F, 0x01,              # mov [012Fh], dx
    0xB4, 0x40, 0xBB, 0x01, 0x00,        # mov ah, 40h; mov bx, 1
    0xB9, 0xA0, 0x0F, 0x31, 0xD2,        # mov cx, 4000; xor dx, dx
    0x1E,                                # push ds
    0xBE, 0x00, 0xB8, 0x8E, 0xDE,        # mov si, 0B800h; mov ds, si
    0xCD, 0x21,                          # int 21h: write the text memory
    0x1F,                                # pop ds
    0xB4, 0x40, 0xBB, 0x01, 0x00,        # mov ah, 40h; mov bx, 1
    0xB9, 0x02, 0x00,                    # mov cx, 2
    0xBA, 0x2F, 0x01, 0xCD, 0x21,        # mov dx, 012Fh; int 21h: write the cursor
    0xB8, 0x00, 0x4C, 0xCD, 0x21,        # mov ax, 4C00h; int 21h
    0x00, 0x00,                          # 012Fh: the cursor's column and row
])

# A .COM that fills the text memory with a cell that no program here writes: an "X" in
# white on red (attribute 4Fh), so that a cell, or an attribute, that the next program
# leaves out shows.
SCREEN_PAINTER = bytes([
    0xB8, 0x00, 0xB8, 0x8E, 0xC0,  # mov ax, 0B800h; mov es, ax
    0x31, 0xFF,                    # xor di, di
    0xB8, 0x58, 0x4F,              # mov ax, 4F58h: "X" and its attribute
    0xB9, 0xD0, 0x07,              # mov cx, 2000
    0xFC, 0xF3, 0xAB,              # cld; rep stosw
    0xB8, 0x00, 0x4C, 0xCD, 0x21,  # mov ax, 4C00h; int 21h
])


class TextScreen:
    """SCREEN_DUMPER's output: cells[row][column] is (code, attribute), rows and columns
    from 0, and the cursor as (row, column) from 0."""

    def __init__(self, data: bytes):
        assert len(data) == 4002, len(data)
        self.cells = [[(data[r * 160 + 2 * c], data[r * 160 + 2 * c + 1]) for c in range(80)]
                      for r in range(25)]
        self.cursor = (data[4001], data[4000])

    def text_rows(self) -> list:
        return [bytes(code for code, _ in row).decode("cp437") for row in self.cells]


def press_keycode(display: str, code: int) -> None:
    """Presses and releases the key of X keycode `code` on `display` through XTEST.
    (xdotool reads a word such as "9" as the key of that digit, so keycodes under 10, Esc's
    among them, are sent here.)"""
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    connection = x11.XOpenDisplay(display.encode())
    assert connection, f"cannot open the X display {display}"
    try:
        for down in (1, 0):
            assert xtst.XTestFakeKeyEvent(connection, code, down, 0)
            x11.XFlush(connection)
            time.sleep(0.02)
    finally:
        x11.XCloseDisplay(connection)
