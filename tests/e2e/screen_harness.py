"""Running the screen driver in real terminal emulators (pyte in a pseudo-terminal,
and tmux) and reading back its model of the screen, to compare cell by cell."""

import dataclasses
import fcntl
import os
import pathlib
import pty
import select
import shutil
import signal
import struct
import subprocess
import termios
import time
import uuid

import pytest

try:
    import pyte
except ImportError:  # fail loudly below, never skip
    pyte = None

# The PC's glyphs for codes 1 to 31 and 127; 0, 32 and 255 show as blanks. Codes
# 128 to 254 come from Python's own cp437 codec, so this table is independent of
# the one in picker/cp437.cc.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(code: int) -> str:
    if code < 32:
        return LOW_GLYPHS[code]
    if code == 127:
        return "⌂"
    if code == 255:
        return " "
    return bytes([code]).decode("cp437")


def escape(data: bytes) -> str:
    """A text for the driver's script: printable ASCII as is, every other byte as \\xHH."""
    out = []
    for b in data:
        if b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\x{b:02x}")
    return "".join(out)


def print_line(data: bytes, line_end: bool = True) -> str:
    return f"print {1 if line_end else 0} {escape(data)}"


@dataclasses.dataclass
class Model:
    """The driver's dump: the cursor and the 25 by 80 codes."""

    row: int
    column: int
    visible: bool
    codes: list
    failure: str

    def text_rows(self) -> list:
        return ["".join(glyph(c) for c in row) for row in self.codes]

    def shown_cursor(self) -> tuple:
        """Row and column counted from 1 where the terminal shows the cursor."""
        return self.row, min(self.column, 80)


def read_model(path: pathlib.Path) -> Model:
    lines = path.read_text().splitlines()
    _, row, column, visible = lines[0].split()
    codes = [[int(line[i : i + 2], 16) for i in range(0, 160, 2)] for line in lines[1:26]]
    assert len(codes) == 25
    failure = lines[26].removeprefix("failure ") if len(lines) > 26 else ""
    return Model(int(row), int(column), visible == "1", codes, failure)


def need_pyte():
    if pyte is None:
        pytest.fail("pyte is missing: install Debian's python3-pyte (tools/bootstrap check)")


def need_tmux():
    if shutil.which("tmux") is None:
        pytest.fail("tmux is missing: install it (tools/bootstrap check)")


def set_size(fd: int, rows: int, columns: int):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class PyteRun:
    """The driver in a pseudo-terminal whose output feeds a pyte screen."""

    def __init__(self, driver, script: str, folder: pathlib.Path, rows=25, columns=80,
                 args=(), before: bytes = b"", stdout_path=None):
        need_pyte()
        self.folder = folder
        self.script = folder / "script.txt"
        self.script.write_text(script + "\n", encoding="latin-1")
        self.dump = folder / "model.txt"
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.output = b""
        argv = [str(driver), "--dump", str(self.dump), "--wait", *args, str(self.script)]
        pid, fd = pty.fork()
        if pid == 0:  # the child: the pty's slave is its controlling terminal
            try:
                set_size(0, rows, columns)
                os.chdir(folder)
                os.write(1, before)  # what a shell left on the screen
                if stdout_path is not None:
                    out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(out, 1)
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.exit_status = None

    def read_until_quiet(self, quiet=0.3, limit=10.0):
        """Feeds pyte until nothing more arrives for `quiet` seconds."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except OSError:  # EIO: the child has gone and the slave is closed
                return
            if not data:
                return
            self.output += data
            self.stream.feed(data)

    def wait_for_model(self, limit=10.0) -> Model:
        end = time.monotonic() + limit
        while not self.dump.exists():
            if time.monotonic() > end:
                self.finish()
                pytest.fail(f"the driver wrote no model; it wrote {self.output!r}")
            self.read_until_quiet(quiet=0.05, limit=0.2)
        self.read_until_quiet()
        return read_model(self.dump)

    def resize(self, rows: int, columns: int):
        self.screen.resize(rows, columns)
        set_size(self.fd, rows, columns)  # the kernel sends SIGWINCH to the driver
        self.read_until_quiet()

    def finish(self) -> int:
        """Sends a key, reads what remains and returns the exit status."""
        if self.exit_status is None:
            try:
                os.write(self.fd, b"q")
            except OSError:
                pass
            self.read_until_quiet()
            end = time.monotonic() + 10
            while True:
                done, status = os.waitpid(self.pid, os.WNOHANG)
                if done:
                    break
                if time.monotonic() > end:
                    os.kill(self.pid, signal.SIGKILL)
                    os.waitpid(self.pid, 0)
                    pytest.fail("the driver did not end after a key")
                time.sleep(0.02)
            self.read_until_quiet(quiet=0.1)
            os.close(self.fd)
            self.exit_status = os.waitstatus_to_exitcode(status)
        return self.exit_status

    def rows(self) -> list:
        return list(self.screen.display)

    def cursor(self) -> tuple:
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1


class TmuxRun:
    """The driver as the only pane of a tmux server on a private socket."""

    def __init__(self, driver, script: str, folder: pathlib.Path, rows=25, columns=80, args=()):
        need_tmux()
        self.socket = f"keldra-screen-{uuid.uuid4().hex[:12]}"
        self.script = folder / "script.txt"
        self.script.write_text(script + "\n", encoding="latin-1")
        self.dump = folder / "model.txt"
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        self.env = env
        command = " ".join([str(driver), "--dump", str(self.dump), "--wait", *args, str(self.script)])
        self.tmux("new-session", "-d", "-s", "screen", "-x", str(columns), "-y", str(rows), command)

    def tmux(self, *words) -> str:
        result = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *words],
                                capture_output=True, text=True, env=self.env, timeout=20)
        if result.returncode != 0:
            pytest.fail(f"tmux {' '.join(words)} failed: {result.stderr}")
        return result.stdout

    def wait_for_model(self, limit=10.0) -> Model:
        end = time.monotonic() + limit
        while not self.dump.exists():
            if time.monotonic() > end:
                pytest.fail("the driver wrote no model under tmux:\n" + "\n".join(self.rows()))
            time.sleep(0.05)
        return read_model(self.dump)

    def rows(self) -> list:
        text = self.tmux("capture-pane", "-p", "-N", "-t", "screen")
        return text.split("\n")[:-1]

    def cursor(self) -> tuple:
        x, y = self.tmux("display-message", "-p", "-t", "screen", "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def cursor_visible(self) -> bool:
        return self.tmux("display-message", "-p", "-t", "screen", "#{cursor_flag}").strip() == "1"

    def settle(self, wanted: list, limit=10.0) -> list:
        """The pane's rows once they show `wanted` (or the last ones seen after `limit`)."""
        end = time.monotonic() + limit
        rows = self.rows()
        while time.monotonic() < end:
            if [r.rstrip() for r in rows[: len(wanted)]] == [w.rstrip() for w in wanted]:
                break
            time.sleep(0.05)
            rows = self.rows()
        return rows

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True, env=self.env)


def differences(model: Model, rows: list, columns: int = 80, first_row: int = 1,
                shown_rows: int = 25) -> list:
    """Every cell of the model's 25 by 80 that the emulator shows otherwise; a terminal of
    `shown_rows` rows shows the model's rows from `first_row` on."""
    wanted = model.text_rows()[first_row - 1:first_row - 1 + shown_rows]
    out = []
    for r in range(shown_rows):
        shown = (rows[r] if r < len(rows) else "").ljust(columns)
        for c in range(80):
            if shown[c] != wanted[r][c]:
                out.append(f"row {r + 1} column {c + 1}: shows {shown[c]!r}, "
                           f"model row {r + first_row} {wanted[r][c]!r}")
    return out
