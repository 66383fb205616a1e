"""The state every test starts its programs in, whatever state the test run itself was
started in, and FIFO opens that cannot hang a test.

A background job starts with SIGINT and SIGQUIT ignored, a run under nohup with SIGHUP
ignored, and Python ignores SIGPIPE itself; a program keeps a signal that was ignored when
it started, so each test would inherit them. Here the test process catches each of these
that it found ignored, with a handler that does nothing: it goes on as before, and every
program it starts (subprocess, pexpect, a fork and exec) begins with the signal's default
action, as the kernel resets a caught signal on exec. A test that wants a signal ignored
in its program says so itself. None of these signals is left blocked either."""

import os
import pathlib
import signal
import threading

# The signals whose disposition a program takes over from its parent and that the
# programs under test act on.
INHERITED = (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGPIPE)

# How long a test waits for a program to open a FIFO's other end.
FIFO_PATIENCE = 30.0


def _as_if_ignored(signo, frame) -> None:
    """Caught, so that exec gives a started program the default action; nothing else."""


def give_children_the_default_dispositions() -> None:
    """Every signal of INHERITED that this process ignores is caught instead, and none is
    blocked, so that the programs it starts begin with the default action of each."""
    for signo in INHERITED:
        if signal.getsignal(signo) == signal.SIG_IGN:
            signal.signal(signo, _as_if_ignored)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, INHERITED)


def open_fifo_for_writing(path: os.PathLike, patience: float = FIFO_PATIENCE):
    """The FIFO `path` opened for writing (an unbuffered binary file) once a reader has it
    open; a reader that does not come within `patience` seconds fails the test instead of
    hanging it. The open blocks as a plain one does, in a thread of its own, so that even
    a reader that opens the FIFO only for a moment (wine's, as it looks at the file) lets
    it through; at the deadline a reader of its own releases it."""
    opened = {}

    def blocking_open() -> None:
        try:
            opened["fd"] = os.open(path, os.O_WRONLY)
        except OSError as error:
            opened["error"] = error

    opener = threading.Thread(target=blocking_open, daemon=True)
    opener.start()
    opener.join(patience)
    if opener.is_alive():
        release = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        opener.join()
        os.close(release)
        if "fd" in opened:
            os.close(opened["fd"])
        raise AssertionError(f"no reader opened the FIFO {path} in {patience} s")
    if "error" in opened:
        raise opened["error"]
    return open(opened["fd"], "wb", buffering=0)


def write_fifo(path: pathlib.Path, data: bytes, patience: float = FIFO_PATIENCE) -> None:
    """Writes `data` into the FIFO `path` for its reader, then closes it."""
    with open_fifo_for_writing(path, patience) as writer:
        writer.write(data)
