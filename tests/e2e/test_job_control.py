"""Job control: the picker as the foreground job of a real interactive shell in a
pseudo-terminal (under pyte, answering as kitty or as a legacy terminal, and under tmux),
stopped from outside (SIGTSTP, or the uncatchable SIGSTOP) and brought back with `fg`.
While stopped the terminal is the shell's, as found; after `fg` the menu is whole again and
the keys work."""

import os
import pathlib
import shlex
import shutil
import signal
import time
import uuid

import pytest

from fault_harness import PASTE_OFF, PASTE_ON, UNDERLINE_CURSOR, given_back_problems
from key_harness import PATIENCE, PtyProgram, stty_modes
from screen_harness import need_tmux
from tarnwick_harness import (
    ANSWERS,
    KEYS,
    POP,
    PUSH,
    SHOW_CURSOR,
    TERMINAL_OWN_CURSOR,
    KittyStream,
    TmuxPicker,
    batch_lines,
    differences,
    library_bytes,
    menu,
    module_record,
)

MODULES = [module_record(m) for m in range(1, 35)]
SHOWN = {m: f"Module {m:02}" for m in range(1, 35)}
PROMPT = b"$ "
SHELLS = {
    # dash keeps the terminal's modes as a stopped job leaves them; bash puts its own back.
    "dash": ["dash", "-i"],
    "bash": ["bash", "--norc", "--noprofile", "-i"],
}


def children(pid: int) -> list:
    try:
        text = pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text()
    except FileNotFoundError:
        return []
    return [int(word) for word in text.split()]


def state(pid: int) -> str:
    """The process's state letter: T while stopped."""
    return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]


class ShellJob:
    """An interactive shell in its own pseudo-terminal under pyte, running the picker as
    its foreground job (on `library`; with `until_menu`, once its menu shows)."""

    def __init__(self, shell: str, tarnwick, folder: pathlib.Path, mode: str, keys=None,
                 library="keldra.lib", until_menu=True):
        if shutil.which(SHELLS[shell][0]) is None:
            pytest.fail(f"{SHELLS[shell][0]} is missing")
        self.mode = mode
        self.folder = folder
        # A dumb terminal: the shell's own line editor sends no modes of its own.
        argv = ["env", "-i", "PS1=$ ", "TERM=dumb", f"PATH={os.environ['PATH']}", *SHELLS[shell]]
        self.run = PtyProgram(argv, folder, ANSWERS[mode])
        if mode == "kitty":
            self.run.stream = KittyStream(self.run.stream)
        self.shell = self.run.proc.pid
        self.wait_output_end(PROMPT)
        self.modes_at_prompt = stty_modes(self.run.tty)
        self.mark = len(self.run.output)
        setting = "" if keys is None else f"TARNWICK_KEYS={keys} "
        self.run.type(f"{setting}KELDRA={shlex.quote(str(library))} {shlex.quote(str(tarnwick))}"
                      " out.bat\r".encode())
        self.wait("the picker's start", lambda: children(self.shell))
        self.picker = children(self.shell)[0]
        if until_menu:
            self.wait_menu()

    @property
    def output(self) -> bytes:
        return self.run.output

    def since(self, mark: int) -> bytes:
        return self.run.output[mark:]

    def wait(self, what: str, condition) -> None:
        try:
            self.run.wait_until(what, condition)
        except AssertionError as failure:
            raise AssertionError(f"{failure}\nscreen:\n" + "\n".join(self.run.screen.display)) from None

    def wait_output_end(self, tail: bytes) -> None:
        self.wait(f"{tail!r} at the end of the output", lambda: self.run.output.endswith(tail))

    def wait_menu(self, marks=(), at=(2, 3), shown=None) -> None:
        wanted = menu(SHOWN if shown is None else shown, marks)

        def whole():
            screen = self.run.screen
            return (not differences(list(screen.display), wanted) and not screen.cursor.hidden
                    and (screen.cursor.y + 1, screen.cursor.x + 1) == at)

        self.wait("the whole menu and its cursor", whole)

    def stopped(self) -> None:
        """Until the picker is stopped and the shell shows its prompt again."""
        self.wait("the job stopped", lambda: state(self.picker) == "T")
        self.wait_output_end(PROMPT)

    def press(self, *names: str) -> None:
        self.run.type(b"".join(KEYS[self.mode][n] for n in names))

    def close(self) -> None:
        for pid in [self.picker, self.shell]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.run.close()


@pytest.fixture
def shell_job(program, folders):
    started = []

    def start(shell, mode, **options):
        (folders[0] / "keldra.lib").write_bytes(library_bytes(MODULES))
        job = ShellJob(shell, program("tarnwick"), folders[0], mode, **options)
        started.append(job)
        return job

    yield start
    for job in started:
        job.close()


def check_given_back_while_stopped(job: ShellJob, shell: str, before_stop: int) -> None:
    out = job.output
    problems = given_back_problems(out)
    assert problems == [], problems
    if job.mode == "kitty":
        assert out.count(PUSH) == 1, "pushed once, popped for the stop"
    assert PASTE_OFF in job.since(before_stop)
    assert TERMINAL_OWN_CURSOR in job.since(before_stop) and SHOW_CURSOR in job.since(before_stop)
    if shell == "dash":
        # dash leaves the modes as the job left them: the picker put back what it found.
        assert stty_modes(job.run.tty) == job.modes_at_prompt, "the terminal is left raw"
    # The shell's prompt comes below the menu, which still shows above it.
    assert job.run.screen.cursor.y == 24
    assert "Quorvane - Tarnwick" in "".join(job.run.screen.display)


@pytest.mark.parametrize("mode", ["kitty", "legacy"])
@pytest.mark.parametrize("shell", ["bash", "dash"])
@pytest.mark.parametrize("stop", [signal.SIGTSTP, signal.SIGSTOP], ids=["TSTP", "STOP"])
def test_a_stopped_picker_gives_the_terminal_back_and_fg_takes_it_again(shell_job, folders, shell,
                                                                        mode, stop):
    job = shell_job(shell, mode)
    job.press("tab")
    job.wait_menu(marks=[1])
    before_stop = len(job.output)
    os.kill(job.picker, stop)
    job.stopped()
    if stop == signal.SIGTSTP:
        check_given_back_while_stopped(job, shell, before_stop)
    before_fg = len(job.output)
    # LF, not CR: after SIGSTOP under dash the terminal is still the picker's, raw.
    job.run.type(b"fg\n")
    # The menu whole again, the mark kept, the cursor where it was.
    job.wait_menu(marks=[1])
    again = job.since(before_fg)
    assert PASTE_ON in again
    # The picker's own cursor shape again, after the terminal's own of the stop.
    assert UNDERLINE_CURSOR in again
    if mode == "kitty":
        # Pushed again, once: every push is popped at the end.
        assert again.count(PUSH) == 1
    else:
        assert PUSH not in job.output and POP not in job.output
    job.press("down")
    job.wait_menu(marks=[1], at=(3, 3))
    job.press("tab")
    job.wait_menu(marks=[1, 2], at=(3, 3))
    job.press("enter")
    check_ended_with_both_marked(job, shell, folders)


def check_ended_with_both_marked(job, shell, folders):
    """The picker, given Enter after a stop with modules 1 and 2 marked, ends at the prompt: its
    batch file holds both, and the terminal is given back as the shell had it."""
    job.wait("the picker's end", lambda: not children(job.shell))
    job.wait_output_end(PROMPT)
    assert (folders[0] / "out.bat").read_bytes() == batch_lines("echo 01.1", "echo 02.1")
    problems = given_back_problems(job.output)
    assert problems == [], problems
    if shell == "dash":
        assert stty_modes(job.run.tty) == job.modes_at_prompt


class TmuxShell(TmuxPicker):
    """An interactive bash as the only pane of a tmux server on a private socket, with the
    picker's ways of reading the pane."""

    def __init__(self, folder: pathlib.Path):
        need_tmux()
        self.socket = f"keldra-jobs-{uuid.uuid4().hex[:12]}"
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)
        self.tmux("new-session", "-d", "-s", "screen", "-x", "80", "-y", "25", "-c", str(folder),
                  "env PS1='$ ' bash --norc --noprofile -i")


def test_a_stopped_picker_under_tmux_repaints_after_fg(program, folders):
    """The same in tmux: the picker run by an interactive bash in a tmux pane."""
    run = folders[0]
    (run / "keldra.lib").write_bytes(library_bytes(MODULES))
    pane = TmuxShell(run)
    try:
        pane.wait_until("the prompt", lambda: pane.rows()[0].startswith("$"))
        pane.tmux("send-keys", "-t", "screen", "-l",
                  f"KELDRA=keldra.lib {shlex.quote(str(program('tarnwick')))} out.bat")
        pane.tmux("send-keys", "-t", "screen", "Enter")
        wanted = menu(SHOWN)
        pane.wait_until("the menu", lambda: differences(pane.rows(), wanted) == []
                        and pane.cursor() == (2, 3))
        shell = int(pane.tmux("display-message", "-p", "-t", "screen", "#{pane_pid}"))
        picker = children(shell)[0]
        for stop in [signal.SIGTSTP, signal.SIGSTOP]:
            os.kill(picker, stop)
            pane.wait_until("the job stopped", lambda: state(picker) == "T")
            pane.wait_until("the shell's prompt", lambda: any(r.startswith("$ ") for r in pane.rows()[1:]))
            if stop == signal.SIGTSTP:
                assert pane.cursor_visible()
            pane.tmux("send-keys", "-t", "screen", "-l", "fg")
            pane.tmux("send-keys", "-t", "screen", "Enter")
            pane.wait_until("the menu repainted", lambda: differences(pane.rows(), wanted) == []
                            and pane.cursor() == (2, 3))
        pane.press("down", "tab", "enter")
        end = time.monotonic() + PATIENCE
        while children(shell) and time.monotonic() < end:
            time.sleep(0.02)
        assert not children(shell), "the picker did not end"
        assert (run / "out.bat").read_bytes() == batch_lines("echo 02.1")
    finally:
        pane.close()


@pytest.mark.parametrize("shell", ["bash", "dash"])
def test_a_job_sent_on_in_the_background_leaves_the_terminal_to_the_shell(shell_job, folders,
                                                                         shell):
    """`bg` continues the stopped picker without the terminal: it takes nothing and stops
    again (as a read of the terminal would stop it) until `fg` brings it to the front."""
    job = shell_job(shell, "kitty")
    os.kill(job.picker, signal.SIGTSTP)
    job.stopped()
    before_bg = len(job.output)
    job.run.type(b"bg\n")
    job.wait_output_end(PROMPT)
    time.sleep(0.2)
    job.run.pump(0.1)
    job.wait("the job stopped again", lambda: state(job.picker) == "T")
    meanwhile = job.since(before_bg)
    assert PUSH not in meanwhile and PASTE_ON not in meanwhile, "the terminal was taken in the background"
    if shell == "dash":
        assert stty_modes(job.run.tty) == job.modes_at_prompt
    job.run.type(b"fg\n")
    job.wait_menu()
    job.press("down", "tab", "enter")
    job.wait("the picker's end", lambda: not children(job.shell))
    assert (folders[0] / "out.bat").read_bytes() == batch_lines("echo 02.1")
    problems = given_back_problems(job.output)
    assert problems == [], problems


def test_a_stopped_picker_ended_by_the_shell_s_kill_leaves_the_terminal_alone(shell_job, folders):
    """bash's `kill %1` sends SIGTERM and SIGCONT to a stopped job: the picker ends silently
    in the background and sends nothing more to the terminal, which is the shell's."""
    job = shell_job("bash", "kitty")
    os.kill(job.picker, signal.SIGTSTP)
    job.stopped()
    after_stop = len(job.output)
    job.run.type(b"kill %1\n")
    job.wait("the picker's end", lambda: not children(job.shell))
    job.run.type(b"echo status $?\n")
    job.wait_output_end(PROMPT)
    meanwhile = job.since(after_stop)
    assert b"\x1b[" not in meanwhile, f"the ended picker wrote to the shell's terminal: {meanwhile!r}"
    assert not (folders[0] / "out.bat").exists()
    problems = given_back_problems(job.output)
    assert problems == [], problems


def test_ctrl_c_typed_on_the_keyboard_is_a_key_like_any_other(shell_job, folders):
    """In raw mode the terminal makes no signal of Ctrl-C: the picker goes on."""
    job = shell_job("bash", "legacy")
    job.run.type(b"\x03")
    time.sleep(0.3)
    job.run.pump(0.05)
    assert state(job.picker) != "T", "the picker was stopped"
    job.wait_menu()
    job.press("tab", "enter")
    job.wait("the picker's end", lambda: not children(job.shell))
    assert (folders[0] / "out.bat").read_bytes() == batch_lines("echo 01.1")


CTRL_Z = {"legacy": b"\x1a", "kitty": b"\x1b[122;5u"}


@pytest.mark.parametrize("keys", [None, "any"], ids=["unset", "any"])
@pytest.mark.parametrize("mode", ["kitty", "legacy"])
@pytest.mark.parametrize("shell", ["bash", "dash"])
def test_ctrl_z_in_the_menu_stops_the_picker_as_sigtstp_does(shell_job, folders, shell, mode,
                                                            keys):
    """Ctrl-Z typed in the menu stops the job as the terminal's own Ctrl-Z would: the terminal
    is the shell's, as found, until `fg`, which repaints with the marks kept."""
    job = shell_job(shell, mode, keys=keys)
    job.press("tab")
    job.wait_menu(marks=[1])
    before_stop = len(job.output)
    job.run.type(CTRL_Z[mode])
    job.stopped()
    check_given_back_while_stopped(job, shell, before_stop)
    job.run.type(b"echo between > between.txt\n")
    job.wait("the command at the prompt", lambda: (folders[0] / "between.txt").exists())
    job.wait_output_end(PROMPT)
    job.run.type(b"fg\n")
    job.wait_menu(marks=[1])
    job.press("down", "tab", "enter")
    check_ended_with_both_marked(job, shell, folders)


def test_ctrl_z_typed_into_a_library_from_the_keyboard_ends_the_library(shell_job, folders):
    """While the keyboard is the library, Ctrl-Z ends the typed library as before: the picker
    is not stopped and lists what was typed."""
    job = shell_job("bash", "kitty", library="KYBD:", until_menu=False)
    job.wait("raw modes", lambda: stty_modes(job.run.tty) != job.modes_at_prompt)
    job.run.type(b"A;Typed;echo a;\rB;Two;echo b;\r\x1a")
    job.wait_menu(shown={1: "Typed", 2: "Two"})
    assert state(job.picker) != "T", "the picker was stopped"
    job.run.pump(0.2)
    job.press("down", "tab", "enter")
    job.wait("the picker's end", lambda: not children(job.shell))
    assert (folders[0] / "out.bat").read_bytes() == batch_lines("echo b")


@pytest.mark.parametrize("mode", ["kitty", "legacy"])
def test_a_terminal_resized_while_the_picker_was_stopped_is_measured_again_after_fg(
        shell_job, folders, mode):
    """While the job is stopped the shell is the foreground: a resize then tells the shell,
    not the picker. After `fg` the picker asks the size again, shows the notice at a size
    too small, and the menu again once the terminal is large enough."""
    job = shell_job("bash", mode)
    job.press("tab")
    job.wait_menu(marks=[1])
    os.kill(job.picker, signal.SIGTSTP)
    job.stopped()
    job.run.resize(24, 79)
    job.run.type(b"fg\n")
    job.wait("the size notice at 79 by 24",
             lambda: "79 by 24" in " ".join(" ".join(job.run.screen.display).split())
             and "Quorvane - Tarnwick" not in "".join(job.run.screen.display))
    job.run.resize(25, 80)
    job.wait_menu(marks=[1])
    job.press("down", "tab", "enter")
    job.wait("the picker's end", lambda: not children(job.shell))
    assert (folders[0] / "out.bat").read_bytes() == batch_lines("echo 01.1", "echo 02.1")
