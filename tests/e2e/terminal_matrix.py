"""Real terminals under Xvfb: the picker runs in a terminal emulator behind a `script`
relay that records every byte it writes, and real key events reach the emulator through
XTEST (`xdotool key KEYCODE` with the pointer over the window). Each key's effect is read
from what the picker wrote: the cursor moved, a marker appeared, or the program ended.
What the terminal itself did with those bytes is asked of the terminal: its own cursor
position report (CSI 6n), which the relay logs as input."""

import os
import pathlib
import re
import select
import shlex
import shutil
import signal
import subprocess
import time

import pyte
import pytest

# X keycodes of the Xvfb's default (evdev) keymap. Keys are sent by keycode so that
# xdotool never touches the lock states by itself.
KEYCODES = {
    "KP2": 88, "KP4": 83, "KP6": 85, "KP8": 80, "KPEnter": 104,
    "Up": 111, "Down": 116, "Tab": 23, "Return": 36,
    "NumLock": 77, "CapsLock": 66, "Shift": 50, "Ctrl": 37, "Alt": 64, "z": 52,
}
# How long the picker's output must stay unchanged after a key before its effect is read.
FOCUS_SETTLE = 0.2
QUIET = 0.15
PATIENCE = 20.0
MARKER = "→"
CURSOR_REPORT = re.compile(rb"\x1b\[(\d+);(\d+)R")


def need(program: str) -> str:
    path = shutil.which(program)
    if path is None:
        pytest.fail(f"{program} is missing: run tools/bootstrap terminals (or check)")
    return path


class Xvfb:
    """A private X server on the first free display number, which Xvfb picks itself."""

    def __init__(self):
        need("Xvfb")
        need("xdotool")
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        os.close(write_end)
        number = b""
        end = time.monotonic() + PATIENCE
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(end - time.monotonic(), 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.close()
                pytest.fail("Xvfb did not start: " + self.proc.stderr.read().decode(errors="replace"))
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def xdotool(self, *words) -> None:
        subprocess.run(["xdotool", *words], env=dict(os.environ, DISPLAY=self.display),
                       check=True, timeout=PATIENCE, capture_output=True)

    def close(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def terminal_command(name: str, rows: int, script: pathlib.Path, notes: pathlib.Path) -> list:
    """How each terminal is started at 80 columns by `rows`, running `script`."""
    run = f"sh {shlex.quote(str(script))}"
    if name == "xterm":
        return [need("xterm"), "-geometry", f"80x{rows}+0+0", "-e", "sh", str(script)]
    if name == "kitty":
        return [need("kitty"), "--config", "NONE", "-o", "initial_window_width=80c",
                "-o", f"initial_window_height={rows}c", "-o", "remember_window_size=no",
                "-o", "placement_strategy=top-left", "sh", str(script)]
    if name == "rxvt-unicode":
        return [need("urxvt"), "-geometry", f"80x{rows}+0+0", "-e", "sh", str(script)]
    if name == "st":
        return [need("stterm"), "-g", f"80x{rows}+0+0", "-e", "sh", str(script)]
    if name == "lxterminal":
        return [need("lxterminal"), f"--geometry=80x{rows}", "-e", run]
    if name == "tmux":
        conf = notes / "tmux.conf"
        conf.write_text("set -g status off\n")
        return [need("xterm"), "-geometry", f"80x{rows}+0+0", "-e", need("tmux"), "-L",
                tmux_socket(notes), "-f", str(conf), "new-session", run]
    raise ValueError(name)


def tmux_socket(notes: pathlib.Path) -> str:
    return f"keldra-matrix-{os.getpid()}-{abs(hash(str(notes))) % 10**8}"


class TerminalRun:
    """The picker in terminal `name` of 80 by `rows` on `x`, its output recorded."""

    def __init__(self, x: Xvfb, name: str, rows: int, tarnwick, folder: pathlib.Path,
                 notes: pathlib.Path, env: dict | None = None, before: str = ""):
        need("script")
        self.x = x
        self.name = name
        self.rows = rows
        self.notes = notes
        self.before = before
        self.typescript = notes / "typescript"
        self.typed = notes / "typed"
        inner = notes / "inner.sh"
        inner.write_text(self.inner_script(tarnwick, folder))
        outer = notes / "outer.sh"
        # The terminal's own device, for questions to the terminal that the picker never sees
        # (the relay passes the answers on to the picker and logs them).
        outer.write_text(
            f"cd {shlex.quote(str(folder))}\n"
            f"tty > {shlex.quote(str(notes / 'tty'))}\n"
            f"script -q -f -I {shlex.quote(str(self.typed))} -O {shlex.quote(str(self.typescript))}"
            f" -c {shlex.quote('sh ' + shlex.quote(str(inner)))}\n"
            "exec sleep 600\n")
        run_env = dict(os.environ, DISPLAY=x.display, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   HOME=str(notes), XDG_CONFIG_HOME=str(notes / "config"),
                   LIBGL_ALWAYS_SOFTWARE="1", KELDRA=str(folder / "keldra.lib"))
        run_env.pop("TMUX", None)
        run_env.pop("TARNWICK_KEYS", None)
        run_env.update(env or {})
        self.log = open(notes / "terminal.log", "wb")
        self.proc = subprocess.Popen(terminal_command(name, rows, outer, notes), env=run_env,
                                     stdout=self.log, stderr=self.log, start_new_session=True,
                                     cwd=notes)
        self.screen = pyte.Screen(80, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.fed = 0

    def inner_script(self, tarnwick, folder: pathlib.Path) -> str:
        """What runs in the terminal: the picker, its status and the modes around it."""
        notes = self.notes
        return (f"stty -g > {shlex.quote(str(notes / 'before'))}\n"
                f"{self.before}"
                f"{shlex.quote(str(tarnwick))}\n"
                f"echo $? > {shlex.quote(str(notes / 'status.tmp'))}\n"
                f"stty -g > {shlex.quote(str(notes / 'after'))}\n"
                f"mv {shlex.quote(str(notes / 'status.tmp'))} {shlex.quote(str(notes / 'status'))}\n")

    # What the picker wrote.
    def output(self) -> bytes:
        try:
            data = self.typescript.read_bytes()
        except FileNotFoundError:
            return b""
        # The relay's first line is its own header.
        return data[data.index(b"\n") + 1:] if b"\n" in data else b""

    def update(self) -> None:
        out = self.output()
        self.stream.feed(out[self.fed:])
        self.fed = len(out)

    def ended(self) -> bool:
        return (self.notes / "status").exists()

    def terminal_cursor(self) -> tuple:
        """Where the terminal itself shows its cursor, row and column: its answer to CSI 6n.
        Asked only while the picker writes nothing; the picker reads the answer and drops it."""
        def reports() -> list:
            try:
                return CURSOR_REPORT.findall(self.typed.read_bytes())
            except FileNotFoundError:
                return []
        seen = len(reports())
        with open((self.notes / "tty").read_text().strip(), "wb", buffering=0) as tty:
            tty.write(b"\x1b[6n")
        self.wait_until("the terminal's cursor report", lambda: len(reports()) > seen)
        row, column = reports()[seen]
        return int(row), int(column)

    def state(self) -> tuple:
        """The cursor's row and column, the number of markers written so far (a mark over
        a mark changes no cell), whether the picker ended."""
        self.update()
        marks = self.output().count(MARKER.encode())
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1, marks, self.ended()

    def wait_until(self, what: str, condition) -> None:
        end = time.monotonic() + PATIENCE
        while not condition():
            if time.monotonic() > end or self.proc.poll() is not None:
                raise AssertionError(f"{self.name}: gave up waiting for {what}; output "
                                     f"{self.output()[-400:]!r}; terminal log "
                                     f"{(self.notes / 'terminal.log').read_bytes()[-400:]!r}")
            time.sleep(0.05)

    def wait_ready(self) -> None:
        """Until the wait loop shows its cursor; then the pointer goes over the window."""
        self.wait_until("the menu's cursor", lambda: b"\x1b[3 q\x1b[?25h" in self.output())
        self.x.xdotool("mousemove", "40", "40")
        # Without a window manager the keyboard follows the pointer, and a toolkit takes the
        # focus when it has handled the pointer's arrival: a key before that is lost (seen
        # once in lxterminal, under load).
        time.sleep(FOCUS_SETTLE)

    def wait_quiet(self) -> None:
        """Until the picker has written nothing new for a while."""
        time.sleep(QUIET)
        size = len(self.output())
        end = time.monotonic() + PATIENCE
        while True:
            time.sleep(QUIET)
            now = len(self.output())
            if now == size or time.monotonic() > end:
                return
            size = now

    def press(self, key: str) -> None:
        """A key by name; "Ctrl+KP2" holds the modifier around it."""
        *modifiers, name = key.split("+")
        words = []
        for m in modifiers:
            words += ["keydown", str(KEYCODES[m])]
        words += ["key", str(KEYCODES[name])]
        for m in reversed(modifiers):
            words += ["keyup", str(KEYCODES[m])]
        self.x.xdotool(*words)

    def given_back(self) -> list:
        """What the end owes the terminal and did not give: modes, cursor, paste, kitty flags."""
        missing = []
        if (self.notes / "after").read_text() != (self.notes / "before").read_text():
            missing.append("the terminal's modes")
        out = self.output()
        # Everything after the wait loop's last cursor.
        end = out[out.rindex(b"\x1b[3 q"):]
        for sequence, what in [(b"\x1b[?25h", "the cursor shown"), (b"\x1b[0 q", "its own shape"),
                               (b"\x1b[?2004l", "paste off")]:
            if sequence not in end:
                missing.append(what)
        if b"\x1b[>9u" in out and b"\x1b[<u" not in end:
            missing.append("the kitty flags popped")
        if out.rfind(b"\x1b[2J") < out.rfind(MARKER.encode()):
            missing.append("the screen cleared at the end")
        return missing

    def close(self) -> None:
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait()
        if self.name == "tmux":
            subprocess.run(["tmux", "-L", tmux_socket(self.notes), "kill-server"],
                           capture_output=True, timeout=PATIENCE)
        self.log.close()


class ShellTerminalRun(TerminalRun):
    """An interactive bash in terminal `name`, with the picker's folder on its PATH; the
    test types the commands, the picker's among them, with real key events."""

    def inner_script(self, tarnwick, folder: pathlib.Path) -> str:
        rc = self.notes / "rc.sh"
        rc.write_text(f"PS1='$ '\nPATH={shlex.quote(str(pathlib.Path(tarnwick).parent))}:$PATH\n"
                      f"cd {shlex.quote(str(folder))}\n")
        return f"exec bash --noprofile --rcfile {shlex.quote(str(rc))} -i\n"

    def type_line(self, text: str) -> None:
        """`text` typed as keys (xdotool maps each character to its key), then Return."""
        self.x.xdotool("type", "--delay", "30", text)
        self.press("Return")

    def wait_prompt(self, since: int) -> None:
        self.wait_until("the shell's prompt", lambda: self.output()[since:].rstrip(b" ").endswith(b"$"))


def effect(before: tuple, after: tuple) -> str:
    """One word for what a key did, from the states before and after it."""
    row, column, marks, ended = before
    to_row, to_column, to_marks, to_ended = after
    if to_ended and not ended:
        return "end"
    if to_marks > marks:
        return "mark"
    if (to_row, to_column) == (row, column):
        return "-"
    if to_column == column:
        return "down" if to_row > row else "up"
    if to_row == row:
        return "right" if to_column > column else "left"
    return f"to {to_row},{to_column}"
