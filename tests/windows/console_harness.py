"""The picker on wine's console, driven by console_driver.exe: exact key records in, cells and
the cursor out. The driver runs on a pseudo-terminal (wine's console has input only there)
and starts the program on its own console."""

import pathlib

import pexpect
import pytest

# Control-key state bits of a console key event.
RIGHT_ALT, LEFT_ALT, RIGHT_CTRL, LEFT_CTRL = 0x01, 0x02, 0x04, 0x08
SHIFT, NUMLOCK, SCROLLLOCK, CAPSLOCK, ENHANCED = 0x10, 0x20, 0x40, 0x80, 0x100

# The key records of a PC keyboard on the Windows console: (virtual key, scan code, state,
# character), as wine's own console reports real keys.
KEYS = {
    "up": (0x26, 0x48, 0, 0),  # keypad 8, Num Lock off
    "down": (0x28, 0x50, 0, 0),
    "left": (0x25, 0x4B, 0, 0),
    "right": (0x27, 0x4D, 0, 0),
    "kp8": (0x68, 0x48, NUMLOCK, ord("8")),  # keypad 8, Num Lock on
    "kp2": (0x62, 0x50, NUMLOCK, ord("2")),
    "kp4": (0x64, 0x4B, NUMLOCK, ord("4")),
    "kp6": (0x66, 0x4D, NUMLOCK, ord("6")),
    "cursor_up": (0x26, 0x48, ENHANCED, 0),
    "cursor_down": (0x28, 0x50, ENHANCED, 0),
    "cursor_left": (0x25, 0x4B, ENHANCED, 0),
    "cursor_right": (0x27, 0x4D, ENHANCED, 0),
    "tab": (0x09, 0x0F, 0, 9),
    "enter": (0x0D, 0x1C, 0, 13),
    "keypad_enter": (0x0D, 0x1C, ENHANCED, 13),
    "a": (0x41, 0x1E, 0, ord("a")),
    "h": (0x48, 0x23, 0, ord("h")),
    "i": (0x49, 0x17, 0, ord("i")),
    "x": (0x58, 0x2D, 0, ord("x")),
    "ctrl_c": (0x43, 0x2E, LEFT_CTRL, 3),
    "ctrl_z": (0x5A, 0x2C, LEFT_CTRL, 0x1A),
}


def with_state(name: str, state: int, char=None) -> tuple:
    vk, scan, own, ch = KEYS[name]
    return vk, scan, own | state, ch if char is None else char


class ConsoleRun:
    """One run of console_driver.exe: `script` lines are collected, then run() runs them."""

    def __init__(self, exe, folder: pathlib.Path, rows: int = 25, columns: int = 80):
        self.exe = exe
        self.folder = folder
        self.rows = rows
        self.columns = columns
        self.lines = []
        self.dumps = 0

    def start(self, *args: str) -> None:
        self.lines.append("start " + " ".join([str(self.exe("tarnwick")), *args]))

    def setenv(self, name: str, value: str) -> None:
        """Sets `name` for the programs started after this line."""
        self.lines.append(f"setenv {name} {value}")

    def key(self, record: tuple, down_only: bool = False) -> None:
        vk, scan, state, ch = record
        self.lines.append(f"{'down' if down_only else 'key'} {vk:x} {scan:x} {state:x} {ch:x}")

    def press(self, name: str, state: int = 0) -> None:
        self.key(with_state(name, state))

    def wait_cursor(self, row: int, column: int) -> None:
        self.lines.append(f"wait_cursor {row} {column}")

    def wait_text(self, row: int, column: int, text: str) -> None:
        self.lines.append(f"wait_text {row} {column} {text}")

    def dump(self) -> pathlib.Path:
        self.dumps += 1
        name = f"dump{self.dumps}.txt"
        self.lines.append(f"dump {name}")
        return self.folder / name

    def command(self, line: str) -> None:
        self.lines.append(line)

    def run(self, timeout: int = 60) -> list:
        (self.folder / "script.txt").write_text("\n".join(self.lines) + "\n", encoding="utf-8")
        child = pexpect.spawn(
            "wine",
            [str(self.exe("console_driver")), "script.txt", "log.txt"],
            cwd=str(self.folder),
            dimensions=(self.rows, self.columns),
            timeout=timeout,
        )
        child.expect(pexpect.EOF)
        child.close()
        log = (self.folder / "log.txt").read_text().splitlines()
        assert child.exitstatus == 0, log
        return log


def read_dump(path: pathlib.Path) -> tuple:
    """The rows (cut to 80 columns) and the cursor (row, column, visible, size) of a dump."""
    lines = path.read_text(encoding="utf-8").splitlines()
    rows = [line[:80] for line in lines[:-1]]
    _, row, column, visible, size = lines[-1].split()
    return rows, (int(row), int(column), int(visible), int(size))


def read_input(path: pathlib.Path) -> list:
    """The key records left in the input buffer: (down, vk, scan, state, char)."""
    out = []
    for line in path.read_text().splitlines():
        _, down, vk, scan, state, ch = line.split()
        out.append((int(down), int(vk, 16), int(scan, 16), int(state, 16), int(ch, 16)))
    return out


@pytest.fixture
def console(exe, tmp_path):
    return lambda **size: ConsoleRun(exe, tmp_path, **size)
