"""A pseudo-terminal that runs one program under pyte and answers its keyboard queries."""

import fcntl
import os
import pathlib
import select
import signal
import struct
import subprocess
import termios
import time

import pyte

QUERY = b"\x1b[?u\x1b[c"
KITTY_ANSWER = b"\x1b[?0u\x1b[?62;c"
LEGACY_ANSWER = b"\x1b[?1;2c"
# How long any one expected event may take before the test fails; no test measures speed.
PATIENCE = 10.0


def stty_modes(tty: str) -> str:
    """The terminal's modes as `stty -g` prints them."""
    return subprocess.run(
        ["stty", "-g", "-F", tty], check=True, capture_output=True, text=True
    ).stdout.strip()


class PtyProgram:
    """argv run with a new pty as its controlling terminal; `answer` is sent back
    when the program asks which keyboard protocol the terminal speaks (None: no answer,
    as pyte itself gives none). `stdout`, when given, is the program's standard output
    instead of the terminal."""

    def __init__(self, argv, cwd: pathlib.Path, answer: bytes | None, rows=25, columns=80,
                 stdout=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.tty = os.ttyname(slave)
        self.modes_before = stty_modes(self.tty)
        self.answer = answer
        self.answered = False
        self.attributes_asked = 0
        self.output = b""
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.proc = subprocess.Popen(
            argv,
            cwd=cwd,
            stdin=slave,
            stdout=slave if stdout is None else stdout,
            stderr=slave,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
        )
        self.slave = slave

    def pump(self, seconds: float = 0.05) -> None:
        """Reads what the program wrote, for up to `seconds`, answering the query."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.master], [], [], max(left, 0))
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                self.output += data
                self.stream.feed(data)
                if self.answer is not None and not self.answered and QUERY in self.output:
                    self.answered = True
                    self.attributes_asked = self.output.count(b"\x1b[c")
                    os.write(self.master, self.answer)
                # A device-attributes query after the first (sent with the kitty push) gets
                # the device attributes again, as a terminal answers it.
                if self.answered and self.output.count(b"\x1b[c") > self.attributes_asked:
                    self.attributes_asked = self.output.count(b"\x1b[c")
                    os.write(self.master, self.answer[self.answer.rindex(b"\x1b[?"):])
            if left <= 0:
                return

    def type(self, data: bytes) -> None:
        os.write(self.master, data)

    def resize(self, rows: int, columns: int) -> None:
        """A new size for the terminal; the kernel tells the program with SIGWINCH."""
        self.pump()
        self.screen.resize(rows, columns)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def wait_until(self, what: str, condition) -> None:
        end = time.monotonic() + PATIENCE
        while not condition():
            if time.monotonic() > end:
                raise AssertionError(f"gave up waiting for {what}; output {self.output!r}")
            self.pump()

    def finish(self) -> int:
        """Waits for the program to end and returns its exit status."""
        end = time.monotonic() + PATIENCE
        while self.proc.poll() is None:
            if time.monotonic() > end:
                self.proc.kill()
                raise AssertionError("the program did not end")
            self.pump()
        self.pump()
        return self.proc.returncode

    def stop(self, signo=signal.SIGTERM) -> None:
        self.proc.send_signal(signo)

    def close(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)

    def visible_text(self) -> str:
        return "".join(self.screen.display).strip()
