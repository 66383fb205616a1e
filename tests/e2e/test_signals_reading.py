"""Signals during a read of the library, for both programs: the break (SIGINT), the requests
to end (SIGTERM, SIGHUP, ...) and job control (SIGTSTP, then fg) act at once at any point of
the read, whatever the library's size or speed. Libraries that keep a read going: a sparse
file of 20 GiB (its NULs are dropped, so the first line never ends) on the disk and on a
tmpfs, and a file on a FUSE file system whose every read takes a minute unless a signal
interrupts it (tests/faults/faultfs.py --slow-read). The picker runs in a pseudo-terminal,
stopped as the job of an interactive dash; after every signal the terminal must be as found."""

import os
import pathlib
import signal
import subprocess
import time

import pytest

from fault_harness import given_back_problems
from key_harness import LEGACY_ANSWER, PATIENCE, PtyProgram, stty_modes
from tarnwick_harness import library_bytes, module_record
from test_faults import fault_fs, small_tmpfs
from test_job_control import PROMPT, ShellJob, children, state

BANNER = b"Quorvane - Brisola\r\n"
HIT_ANY_KEY = b"Hit any key to return to system"
# A signal acts within 0.1 s; the bound leaves room for a loaded machine and the
# sanitizers, and is still far below the read's own length (minutes, or a minute a block).
BOUND = 0.5
SLOW_READ_SECONDS = "60"
BLANK_ROW = " " * 80


def read_chars(pid: int) -> int:
    for line in pathlib.Path(f"/proc/{pid}/io").read_text().splitlines():
        if line.startswith("rchar:"):
            return int(line.split()[1])
    raise AssertionError("no rchar")


def wchan(pid: int) -> str:
    try:
        return pathlib.Path(f"/proc/{pid}/wchan").read_text()
    except FileNotFoundError:
        return ""


class Library:
    """Where the library lies, and how to tell that a program is in the middle of reading it."""

    def __init__(self, kind: str, path: pathlib.Path):
        self.kind = kind
        self.path = path

    def reading(self, pid: int):
        """A test that holds once `pid` is well inside its read: the huge file's reads go on
        past its first megabyte from now, a slow read waits for the file system."""
        if self.kind == "huge":
            start = read_chars(pid)
            return lambda: read_chars(pid) > start + (1 << 20)
        return lambda: "wait_answer" in wchan(pid) or "fuse" in wchan(pid)


def sparse_file(path: pathlib.Path) -> pathlib.Path:
    with open(path, "wb") as f:
        f.truncate(20 << 30)
    return path


@pytest.fixture(params=["huge", "huge-on-tmpfs", "slow"])
def library(request, tmp_path):
    if request.param == "huge":
        (tmp_path / "huge").mkdir()
        yield Library("huge", sparse_file(tmp_path / "huge" / "keldra.lib"))
        return
    if request.param == "huge-on-tmpfs":
        # A file system whose reads cannot say that they would wait.
        with small_tmpfs(tmp_path) as mnt:
            yield Library("huge", sparse_file(mnt / "keldra.lib"))
        return
    with fault_fs(tmp_path, "--slow-read", SLOW_READ_SECONDS) as (mnt, back):
        (back / "keldra.lib").write_bytes(library_bytes([module_record(m) for m in range(1, 35)]))
        yield Library("slow", mnt / "keldra.lib")


def wait(what: str, condition, pump=lambda: time.sleep(0.002)) -> None:
    end = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        pump()


def acts_at_once(what: str, send, condition, pump=lambda: time.sleep(0.002)) -> None:
    """Sends the signal and checks that `condition` holds within BOUND of it."""
    began = time.monotonic()
    send()
    wait(what, condition, pump)
    took = time.monotonic() - began
    assert took < BOUND, f"{what} took {took:.2f} s"


def name(signo) -> str:
    return signal.Signals(signo).name


# ---------------------------------------------------------------------------------------
# The picker.

def check_cleared(screen) -> None:
    """As the normal end leaves the screen: cleared, the cursor at the top left."""
    assert list(screen.display) == [BLANK_ROW] * 25
    assert (screen.cursor.y, screen.cursor.x) == (0, 0)


# The break, the usual requests to end, a rarer one, and SIGQUIT (which ends with its status).
PICKER_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGQUIT]


@pytest.mark.parametrize("signo", PICKER_SIGNALS, ids=name)
def test_a_signal_acts_at_once_during_the_picker_s_library_read(program, folders, library, signo):
    # No core file: only the signal status counts here.
    run = PtyProgram(["prlimit", "--core=0", "env", f"KELDRA={library.path}",
                      str(program("tarnwick"))], folders[0], LEGACY_ANSWER)
    pump = lambda: run.pump(0.002)  # noqa: E731
    try:
        wait("the picker inside its read", library.reading(run.proc.pid), pump)
        if signo == signal.SIGINT:
            acts_at_once("the break", lambda: run.stop(signo), lambda: HIT_ANY_KEY in run.output, pump)
            assert b"*Break*\r\n" + HIT_ANY_KEY in run.output
            time.sleep(0.5)  # the wait drops keys typed during its pause
            run.type(b"x")
            assert run.finish() == 0
        elif signo == signal.SIGQUIT:
            acts_at_once("the end", lambda: run.stop(signo), lambda: run.proc.poll() is not None, pump)
            assert run.finish() == -signo
        else:
            acts_at_once("the end", lambda: run.stop(signo), lambda: run.proc.poll() is not None, pump)
            assert run.finish() == 0
            assert HIT_ANY_KEY not in run.output
            check_cleared(run.screen)
        assert stty_modes(run.tty) == run.modes_before, "the terminal's modes differ from those found"
        assert given_back_problems(run.output) == []
        assert os.listdir(folders[0]) == []
    finally:
        run.close()


def test_sigtstp_stops_the_picker_during_its_library_read_and_fg_goes_on(program, folders,
                                                                         library):
    job = ShellJob("dash", program("tarnwick"), folders[0], "legacy", library=library.path,
                   until_menu=False)
    pump = lambda: job.run.pump(0.002)  # noqa: E731
    try:
        wait("the picker inside its read", library.reading(job.picker), pump)
        acts_at_once("the stop", lambda: os.kill(job.picker, signal.SIGTSTP),
                     lambda: state(job.picker) == "T", pump)
        job.wait_output_end(PROMPT)
        # dash leaves the modes as the job left them: the picker put back what it found.
        assert stty_modes(job.run.tty) == job.modes_at_prompt, "the terminal is left raw"
        assert given_back_problems(job.output) == []
        job.run.type(b"fg\n")
        wait("the job going on", lambda: state(job.picker) != "T", pump)
        wait("the read going on", library.reading(job.picker), pump)
        acts_at_once("the end", lambda: os.kill(job.picker, signal.SIGTERM),
                     lambda: not children(job.shell), pump)
        job.wait_output_end(PROMPT)
        assert stty_modes(job.run.tty) == job.modes_at_prompt
        assert given_back_problems(job.output) == []
        # Cleared as at the normal end: the shell's prompt at the top left.
        screen = job.run.screen
        assert list(screen.display) == ["$ ".ljust(80)] + [BLANK_ROW] * 24
        assert (screen.cursor.y, screen.cursor.x) == (0, 2)
    finally:
        job.close()


# ---------------------------------------------------------------------------------------
# brisola.

@pytest.mark.parametrize("signo", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGTSTP],
                         ids=name)
def test_a_signal_acts_at_once_during_brisola_s_library_read(program, tmp_path, library, signo):
    # A process group of its own in the test's session: one that a stop may stop.
    proc = subprocess.Popen([str(program("brisola")), "wanted"], cwd=tmp_path,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, process_group=0,
                            env={"KELDRA": str(library.path)})
    try:
        wait("brisola inside its read", library.reading(proc.pid))
        if signo == signal.SIGTSTP:
            acts_at_once("the stop", lambda: proc.send_signal(signo),
                         lambda: state(proc.pid) == "T")
            proc.send_signal(signal.SIGCONT)
            wait("brisola going on", lambda: state(proc.pid) != "T")
            wait("the read going on", library.reading(proc.pid))
            signo = signal.SIGTERM
        acts_at_once("the end", lambda: proc.send_signal(signo), lambda: proc.poll() is not None)
        out, err = proc.communicate(timeout=PATIENCE)
        assert (out, err, proc.returncode) == (BANNER + (b"*Break*" if signo == signal.SIGINT else b""),
                                               b"", 0)
        assert not (tmp_path / "keldra.bat").exists()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
