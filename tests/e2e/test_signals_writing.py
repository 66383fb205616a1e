"""Signals while a batch file is written to a slow device, and while the picker opens a
library on a file system that keeps the opening waiting (tests/faults/faultfs.py
--slow-write, --slow-open): the break (SIGINT) and a request to end (SIGTERM) act between
two blocks and during the opening, and a batch file that was there stays as it was."""

import os
import signal
import time

import pytest

from test_faults import BANNER, LIBRARY, Run, check_batch, fault_fs, put_before, start
from test_signals_reading import wchan
from tarnwick_harness import KEYS

# Each write of the slow device takes this long; the batch file takes nine of them.
WRITE_SECONDS = 0.25
# A signal acts at the end of the write it came in; the nine writes would take 2.25 s.
BOUND = 1.0
SIGNALS = [(signal.SIGTERM, b""), (signal.SIGINT, b"*Break*")]


def pid_of(name, proc) -> int:
    return proc.pid if name == "brisola" else proc.proc.pid


def wait_end(name, proc) -> int:
    if name == "brisola":
        proc.communicate(timeout=30)
        return proc.returncode
    try:
        return proc.finish()
    finally:
        proc.close()


@pytest.mark.parametrize("before", ["new", "old"])
@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("signo, output", SIGNALS, ids=["SIGTERM", "SIGINT"])
def test_a_signal_during_slow_writes_acts_before_the_next_block(program, name, signo, output,
                                                                before, tmp_path):
    path = program(name)
    with fault_fs(tmp_path, "--slow-write", str(WRITE_SECONDS)) as (mnt, back):
        library = tmp_path / "keldra.lib"
        library.write_bytes(LIBRARY)
        put_before(back, before)
        out_file = tmp_path / "stdout"
        proc = start(name, path, Run(cwd=mnt, library=library), out_file)
        if name == "tarnwick":
            end = time.monotonic() + 30
            while b"\x1b[?25h" not in proc.output:
                assert time.monotonic() < end, "no menu"
                proc.pump(0.02)
            proc.type(KEYS["legacy"]["tab"] + KEYS["legacy"]["enter"])
        # Until the first block is on its way (to a temporary file: this file system has no
        # unnamed files).
        end = time.monotonic() + 30
        while not any(f.name.startswith(".keldra.bat.") or (f.name == "keldra.bat" and before == "new")
                      for f in back.iterdir()):
            assert time.monotonic() < end, "no block was written"
            time.sleep(0.01)
        time.sleep(WRITE_SECONDS / 2)
        sent = time.monotonic()
        os.kill(pid_of(name, proc), signo)
        status = wait_end(name, proc)
        took = time.monotonic() - sent
        assert status == 0
        assert took < BOUND, f"the signal took {took:.2f} s to act"
        out = out_file.read_bytes()
        assert out.endswith(output) if name == "tarnwick" else out == BANNER + output
        check_batch(back, before, None if before == "new" else b"old\r\n")


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("signo, output", SIGNALS, ids=["SIGTERM", "SIGINT"])
def test_a_signal_during_a_slow_opening_of_the_library_acts_at_once(program, name, signo,
                                                                    output, tmp_path):
    """Opening the library waits a minute (an automount, a network); the signal ends the
    waiting at once, and no batch file is written."""
    path = program(name)
    with fault_fs(tmp_path, "--slow-open", "60") as (mnt, back):
        (back / "keldra.lib").write_bytes(LIBRARY)
        work = tmp_path / "work"
        work.mkdir()
        out_file = tmp_path / "stdout"
        proc = start(name, path, Run(cwd=work, library=mnt / "keldra.lib"), out_file)
        pid = pid_of(name, proc)
        end = time.monotonic() + 30
        while "fuse" not in wchan(pid) and "wait_answer" not in wchan(pid):
            assert time.monotonic() < end, "the opening never waited"
            if name == "tarnwick":
                proc.pump(0.01)
            else:
                time.sleep(0.01)
        time.sleep(0.1)
        sent = time.monotonic()
        os.kill(pid, signo)
        status = wait_end(name, proc)
        took = time.monotonic() - sent
        assert status == 0
        assert took < BOUND, f"the signal took {took:.2f} s to act"
        out = out_file.read_bytes()
        assert out.endswith(output) if name == "tarnwick" else out == BANNER + output
        assert os.listdir(work) == []
