"""Running the picker, build/tarnwick, end to end: in a pseudo-terminal under pyte that
answers the keyboard query as kitty or as a legacy terminal does (key_harness), and as
the only pane of a tmux server (screen_harness). Also the menu as it must show, the
library files and the keys of both keyboard modes."""

import os
import pathlib
import shlex
import time
import uuid

import pytest

from key_harness import KITTY_ANSWER, LEGACY_ANSWER, PATIENCE, PtyProgram, stty_modes
from screen_harness import TmuxRun, need_pyte, need_tmux

try:
    import pyte
except ImportError:  # need_pyte fails the test loudly
    pyte = None

# The menu frame, rows 1 to 23, as the picker draws it: 79 characters each; column 80
# is never written and stays blank.
FRAME = (
    ["┌──┬─────────────────────────────────┬──┬────────────────────────────────────┐ "]
    + ["│  │                                 │  │                                    │ "] * 17
    + [
        "├──┴─────────────────────────────────┴──┴────────────────────────────────────┤ ",
        "│ Use the arrow keys to move around the menu, <TAB> selects the module, and  │ ",
        "│        and <ENTER> assembles the selected modules into a single file.      │ ",
        "│ Quorvane - Tarnwick .09                                                    │ ",
        "└────────────────────────────────────────────────────────────────────────────┘ ",
    ]
)
assert len(FRAME) == 23 and all(len(line) == 79 for line in FRAME)
BLANK_ROW = " " * 80
MARKER = "→"  # code 26

PUSH = b"\x1b[>9u"
POP = b"\x1b[<u"
SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"
TERMINAL_OWN_CURSOR = b"\x1b[0 q"

# The keys the picker acts on, as each kind of terminal sends them.
KEYS = {
    "kitty": {
        "up": b"\x1b[57419u",  # keypad 8 with Num Lock off (KP_Up)
        "down": b"\x1b[57420u",
        "left": b"\x1b[57417u",
        "right": b"\x1b[57418u",
        "tab": b"\x1b[9u",
        "enter": b"\x1b[13u",
    },
    "legacy": {
        "up": b"\x1b[A",
        "down": b"\x1b[B",
        "left": b"\x1b[D",
        "right": b"\x1b[C",
        "tab": b"\t",
        "enter": b"\r",
    },
}
ANSWERS = {"kitty": KITTY_ANSWER, "legacy": LEGACY_ANSWER}
# tmux's names of the same keys for send-keys.
TMUX_KEYS = {"up": "Up", "down": "Down", "left": "Left", "right": "Right", "tab": "Tab",
             "enter": "Enter"}


def library_bytes(records) -> bytes:
    """A library of the given lines (bytes or str), each ended by CR LF."""
    return b"".join((r.encode("latin-1") if isinstance(r, str) else r) + b"\r\n" for r in records)


def module_record(m: int, commands: int = 1) -> str:
    """Module m: name, description "Module mm" and `commands` lines "echo mm.k"."""
    lines = "".join(f"echo {m:02}.{k};" for k in range(1, commands + 1))
    return f"M{m:02};Module {m:02};{lines}"


def batch_lines(*lines: str) -> bytes:
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


def position(m: int) -> tuple:
    """Row and description column of module m on the menu."""
    return (m + 1, 5) if m <= 17 else (m - 16, 42)


def cursor_of(m: int) -> tuple:
    """Where the wait loop shows the cursor for module m."""
    row, column = position(m)
    return row, 3 if column == 5 else 40


def module_at(place: tuple) -> int:
    """The module under the cursor at `place`, as cursor_of gives it, on a menu of 34."""
    row, column = place
    return row - 1 + (17 if column == 40 else 0)


def step(place: tuple, effect: str) -> tuple:
    """Where the cursor goes from `place` on a menu of 34 modules by the move `effect`
    ("down", "up", "right", "left"); any other effect leaves it where it is."""
    row, column = place
    if effect == "down":
        return min(row + 1, 18), column
    if effect == "up":
        return max(row - 1, 2), column
    if effect == "right":
        return row, 40
    if effect == "left":
        return row, 3
    return place


def overlay(rows: list, row: int, column: int, text: str) -> None:
    line = rows[row - 1]
    rows[row - 1] = line[: column - 1] + text + line[column - 1 + len(text):]
    assert len(rows[row - 1]) == 80, "an overlay runs past column 80"


def menu(shown=None, marks=()) -> list:
    """The 25 rows of the menu: `shown` maps module numbers to the text their listing
    shows (already cut to what fits), `marks` are module numbers with a marker."""
    rows = [line + " " for line in FRAME] + [BLANK_ROW, BLANK_ROW]
    for m, text in (shown or {}).items():
        overlay(rows, *position(m), text)
    for m in marks:
        row, column = position(m)
        overlay(rows, row, column - 3, MARKER)
    return rows


def differences(shown: list, wanted: list) -> list:
    out = []
    for r in range(25):
        have = (shown[r] if r < len(shown) else "").ljust(80)
        for c in range(80):
            if have[c] != wanted[r][c]:
                out.append(f"row {r + 1} column {c + 1}: shows {have[c]!r}, wanted {wanted[r][c]!r}")
    return out


def screen_after(output: bytes, mode: str) -> list:
    """The rows a fresh 80x25 terminal shows after these bytes."""
    need_pyte()
    screen = pyte.Screen(80, 25)
    stream = KittyStream(pyte.ByteStream(screen)) if mode == "kitty" else pyte.ByteStream(screen)
    stream.feed(output)
    return list(screen.display)


class KittyStream:
    """pyte as a kitty terminal sees it: the keyboard protocol's push and pop are taken by
    the terminal (pyte would show the pop as a visible "u"). A sequence split across two
    reads is held back until it is whole."""

    SEQUENCES = (PUSH, POP)

    def __init__(self, stream):
        self.stream = stream
        self.carry = b""

    def feed(self, data: bytes) -> None:
        data = self.carry + data
        self.carry = b""
        for sequence in self.SEQUENCES:
            data = data.replace(sequence, b"")
        for sequence in self.SEQUENCES:
            for k in range(len(sequence) - 1, 0, -1):
                if data.endswith(sequence[:k]):
                    self.carry, data = data[-k:], data[:-k]
                    break
            if self.carry:
                break
        self.stream.feed(data)


class Picker:
    """build/tarnwick in its own pseudo-terminal under pyte, `mode` "kitty" or "legacy"
    deciding how the terminal answers the keyboard query and which key bytes it sends.
    `keldra` is the value of KELDRA, or None to leave it unset; `keys` likewise of
    TARNWICK_KEYS."""

    def __init__(self, tarnwick, folder: pathlib.Path, mode: str, args=(), keldra=None, rows=25,
                 columns=80, keys=None):
        need_pyte()
        env = ["env", "-u", "KELDRA"] if keldra is None else ["env"]
        if keys is None:
            env += ["-u", "TARNWICK_KEYS"]
        env += [] if keldra is None else [f"KELDRA={keldra}"]
        env += [] if keys is None else [f"TARNWICK_KEYS={keys}"]
        self.mode = mode
        self.folder = folder
        self.keys = KEYS[mode]
        self.run = PtyProgram([*env, str(tarnwick), *args], folder, ANSWERS[mode], rows, columns)
        if mode == "kitty":
            self.run.stream = KittyStream(self.run.stream)

    # What the terminal shows.
    def rows(self) -> list:
        return list(self.run.screen.display)

    def cursor(self) -> tuple:
        return self.run.screen.cursor.y + 1, self.run.screen.cursor.x + 1

    def cursor_shown(self) -> bool:
        return not self.run.screen.cursor.hidden

    @property
    def output(self) -> bytes:
        return self.run.output

    def ended(self) -> bool:
        return self.run.proc.poll() is not None

    # Waiting for things to show.
    def wait_until(self, what: str, condition) -> None:
        try:
            self.run.wait_until(what, condition)
        except AssertionError as failure:
            raise AssertionError(f"{failure}\nscreen:\n" + "\n".join(self.rows())) from None

    def wait_ready(self) -> None:
        """Until the wait loop shows the cursor over the drawn menu: from then on the
        traps are armed and keys count."""
        self.wait_until("the menu and its cursor",
                        lambda: SHOW_CURSOR in self.output and self.cursor_shown()
                        and self.rows()[0] == FRAME[0] + " ")

    def wait_cursor(self, row: int, column: int) -> None:
        self.wait_until(f"the cursor at row {row}, column {column}",
                        lambda: self.cursor() == (row, column) and self.cursor_shown())

    def wait_marker(self, row: int, column: int) -> None:
        self.wait_until(f"a marker at row {row}, column {column}",
                        lambda: self.rows()[row - 1][column - 1] == MARKER)

    def wait_for_output(self, data: bytes) -> None:
        self.wait_until(f"{data!r} in the output", lambda: data in self.output)

    # Keys.
    def type(self, data: bytes) -> None:
        self.run.type(data)

    def press(self, *names: str) -> None:
        self.run.type(b"".join(self.keys[name] for name in names))

    def finish(self) -> int:
        return self.run.finish()

    def modes_restored(self) -> bool:
        return stty_modes(self.run.tty) == self.run.modes_before

    def close(self) -> None:
        self.run.close()


class TmuxPicker(TmuxRun):
    """build/tarnwick as the only pane of a tmux server on a private socket, started by
    a shell that records the terminal's modes before and after it and its exit status,
    then keeps the pane open for reading."""

    def __init__(self, tarnwick, folder: pathlib.Path, notes: pathlib.Path, args=(), keldra=None):
        need_tmux()
        self.socket = f"keldra-tarnwick-{uuid.uuid4().hex[:12]}"
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        self.env = env
        self.notes = notes
        setting = "unset KELDRA" if keldra is None else f"export KELDRA={shlex.quote(str(keldra))}"
        script = notes / "run.sh"
        script.write_text(
            f"stty -g > {shlex.quote(str(notes / 'before'))}\n"
            f"{setting}\n"
            f"{shlex.join([str(tarnwick), *args])}\n"
            f"echo $? > {shlex.quote(str(notes / 'status.tmp'))}\n"
            f"stty -g > {shlex.quote(str(notes / 'after'))}\n"
            f"mv {shlex.quote(str(notes / 'status.tmp'))} {shlex.quote(str(notes / 'status'))}\n"
            "sleep 600\n"
        )
        self.tmux("new-session", "-d", "-s", "screen", "-x", "80", "-y", "25", "-c", str(folder),
                  f"sh {shlex.quote(str(script))}")

    def rows(self) -> list:
        """The pane's 25 rows of 80 cells (capture-pane drops trailing blanks)."""
        rows = [row.ljust(80) for row in super().rows()]
        return rows + [BLANK_ROW] * (25 - len(rows))

    def press(self, *names: str) -> None:
        """The keys, by name, in one send-keys."""
        self.tmux("send-keys", "-t", "screen", *[TMUX_KEYS[n] for n in names])

    def wait_until(self, what: str, condition) -> None:
        end = time.monotonic() + PATIENCE
        while not condition():
            if time.monotonic() > end:
                raise AssertionError(f"gave up waiting for {what} under tmux; pane:\n"
                                     + "\n".join(self.rows()))
            time.sleep(0.02)

    def wait_ready(self) -> None:
        self.wait_until("the menu and its cursor",
                        lambda: self.cursor_visible() and self.rows()[:1] == [FRAME[0] + " "])

    def wait_cursor(self, row: int, column: int) -> None:
        self.wait_until(f"the cursor at row {row}, column {column}",
                        lambda: self.cursor() == (row, column))

    def wait_marker(self, row: int, column: int) -> None:
        self.wait_until(f"a marker at row {row}, column {column}",
                        lambda: self.rows()[row - 1][column - 1:column] == MARKER)

    def wait_end(self) -> int:
        """The exit status, once the shell has seen the picker end."""
        self.wait_until("the end of the picker", lambda: (self.notes / "status").exists())
        return int((self.notes / "status").read_text())

    def modes_restored(self) -> bool:
        return (self.notes / "after").read_text() == (self.notes / "before").read_text()


@pytest.fixture
def folders(tmp_path):
    """The picker's working folder (only the library and the batch files go there) and
    a folder for the test's own notes."""
    run = tmp_path / "run"
    notes = tmp_path / "notes"
    run.mkdir()
    notes.mkdir()
    return run, notes


def _starting(make):
    """A starter and the pickers it started: start(...) makes one with make(...) and,
    unless ready=False, waits until its menu is ready."""
    started = []

    def start(*args, ready=True, **kwargs):
        p = make(*args, **kwargs)
        started.append(p)
        if ready:
            p.wait_ready()
        return p

    return start, started


@pytest.fixture
def picker(program, folders):
    """picker(mode, args=(), keldra=None, rows=25, columns=80, keys=None) starts tarnwick in the
    working folder under pyte; every one started is stopped at the end."""
    start, started = _starting(
        lambda mode, args=(), keldra=None, rows=25, columns=80, keys=None: Picker(
            program("tarnwick"), folders[0], mode, args, keldra, rows, columns, keys))
    yield start
    for p in started:
        p.close()


@pytest.fixture
def tmux_picker(program, folders):
    """tmux_picker(args=(), keldra=None) starts tarnwick in the working folder under tmux."""
    start, started = _starting(
        lambda args=(), keldra=None: TmuxPicker(program("tarnwick"), folders[0], folders[1], args, keldra))
    yield start
    for p in started:
        p.close()


def moves(start: tuple, m: int) -> list:
    """The key names that take the cursor from `start` (row, column) to module m, each
    with the cursor's place after it."""
    row, column = start
    to_row, to_column = cursor_of(m)
    steps = []
    if column != to_column:
        column = to_column
        steps.append(("right" if to_column == 40 else "left", (row, column)))
    while row != to_row:
        name, row = ("down", row + 1) if to_row > row else ("up", row - 1)
        steps.append((name, (row, column)))
    return steps


def go(p, m: int) -> None:
    """Moves the cursor of picker p (under pyte or tmux) to module m, one key at a time,
    each once its move shows."""
    for name, place in moves(p.cursor(), m):
        p.press(name)
        p.wait_cursor(*place)


def mark(p, m: int) -> None:
    """Goes to module m and presses Tab; waits for the marker and the cursor back."""
    go(p, m)
    row, column = cursor_of(m)
    p.press("tab")
    p.wait_marker(row, column - 1)
    p.wait_cursor(row, column)
