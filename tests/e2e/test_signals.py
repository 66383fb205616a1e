"""Signals from outside, end to end: the break, the requests to end (SIGTERM, SIGHUP and
every other signal whose default would end the process), the crash signals, inherited
ignored signals, SIGTSTP in an orphaned process group, and a storm of signals at random
moments of many runs of both programs. The picker runs in a pseudo-terminal answering as
kitty or as a legacy terminal; after every run the terminal must be as found."""

import os
import pathlib
import random
import signal
import subprocess
import time

import pytest

from fault_harness import given_back_problems
from key_harness import PATIENCE, PtyProgram
from start_state import open_fifo_for_writing
from tarnwick_harness import (
    ANSWERS,
    KEYS,
    KittyStream,
    batch_lines,
    library_bytes,
    menu,
    module_record,
)

MODES = ["kitty", "legacy"]
BANNER = b"Quorvane - Brisola\r\n"
HIT_ANY_KEY = b"Hit any key to return to system"
MODULES = [module_record(m) for m in range(1, 35)]

# Signals whose default ends the process: each is a request to end, as SIGTERM is.
ENDING = [signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
          signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGPWR, signal.SIGSTKFLT,
          signal.SIGIO, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX]
# Signals of a fault: they keep their status, but the terminal is given back first.
CRASH = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT,
         signal.SIGQUIT, signal.SIGTRAP, signal.SIGSYS]


def name(signo) -> str:
    return signal.Signals(signo).name if signo in signal.Signals._value2member_map_ else f"SIG{signo}"


def catches(pid: int, signo: int) -> bool:
    """True once the process has a handler for `signo` (its SigCgt mask)."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("SigCgt:"):
                return bool(int(line.split()[1], 16) >> (signo - 1) & 1)
    except FileNotFoundError:
        pass
    return False


def wait_for(what: str, condition, limit: float = PATIENCE) -> None:
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.002)


def start_picker(tarnwick, folder, mode, argv_prefix=()):
    (folder / "keldra.lib").write_bytes(library_bytes(MODULES))
    run = PtyProgram([*argv_prefix, "env", "KELDRA=keldra.lib", str(tarnwick)], folder, ANSWERS[mode])
    if mode == "kitty":
        run.stream = KittyStream(run.stream)
    return run


def finish_picker(run: PtyProgram) -> int:
    """Ends the run: a key for the error stop's wait when it asks for one."""
    end = time.monotonic() + PATIENCE
    typed = False
    while run.proc.poll() is None:
        if time.monotonic() > end:
            run.proc.kill()
            raise AssertionError(f"the picker did not end; output {run.output[-400:]!r}")
        run.pump(0.02)
        if not typed and HIT_ANY_KEY in run.output:
            time.sleep(0.5)  # the wait drops keys typed during its pause
            run.type(b"x")
            typed = True
    run.pump(0.05)
    return run.proc.returncode


def check_terminal(run: PtyProgram) -> None:
    from key_harness import stty_modes

    assert stty_modes(run.tty) == run.modes_before, "the terminal's modes differ from those found"
    problems = given_back_problems(run.output)
    assert problems == [], problems


def wait_menu(run: PtyProgram) -> None:
    run.wait_until("the menu and its cursor", lambda: b"\x1b[?25h" in run.output and
                   "".join(run.screen.display).find("Module 34") >= 0 and not run.screen.cursor.hidden)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("signo", ENDING, ids=name)
def test_a_request_to_end_ends_the_waiting_picker_silently(program, folders, mode, signo):
    run = start_picker(program("tarnwick"), folders[0], mode)
    try:
        wait_menu(run)
        run.stop(signo)
        assert finish_picker(run) == 0
        check_terminal(run)
        assert HIT_ANY_KEY not in run.output
        # Nothing printed, and the screen as the normal end leaves it: cleared, the cursor at
        # the top left, where the shell's prompt then comes.
        assert list(run.screen.display) == [" " * 80] * 25
        assert (run.screen.cursor.y, run.screen.cursor.x) == (0, 0)
        assert os.listdir(folders[0]) == ["keldra.lib"]
    finally:
        run.close()


def test_a_request_to_end_leaves_the_screen_as_the_normal_end_does_under_tmux(program, folders):
    """The same screen in tmux after Enter and after SIGTERM: the shell's prompt at the top."""
    from test_job_control import TmuxShell, children

    (folders[0] / "keldra.lib").write_bytes(library_bytes(MODULES))
    screens = []
    for end in ["enter", "SIGTERM"]:
        pane = TmuxShell(folders[0])
        try:
            pane.wait_until("the prompt", lambda: pane.rows()[0].startswith("$"))
            pane.tmux("send-keys", "-t", "screen", "-l",
                      f"KELDRA=keldra.lib {program('tarnwick')} /dev/null")
            pane.tmux("send-keys", "-t", "screen", "Enter")
            pane.wait_until("the menu", lambda: "".join(pane.rows()).find("Module 34") >= 0
                            and pane.cursor() == (2, 3))
            shell = int(pane.tmux("display-message", "-p", "-t", "screen", "#{pane_pid}"))
            if end == "enter":
                pane.press("enter")
            else:
                os.kill(children(shell)[0], signal.SIGTERM)
            wait_for("the picker's end", lambda: not children(shell))
            pane.wait_until("the prompt again", lambda: pane.rows()[0].startswith("$"))
            screens.append((pane.rows(), pane.cursor()))
        finally:
            pane.close()
    assert screens[1] == screens[0]
    rows, cursor = screens[0]
    assert rows[0].rstrip() == "$" and all(row.strip() == "" for row in rows[1:])
    assert cursor == (1, 3)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("signo", CRASH, ids=name)
def test_a_crash_signal_gives_the_terminal_back_and_keeps_its_status(program, folders, mode, signo):
    # No core file: only the signal status counts here.
    run = start_picker(program("tarnwick"), folders[0], mode, ["prlimit", "--core=0"])
    try:
        wait_menu(run)
        run.stop(signo)
        assert finish_picker(run) == -signo
        check_terminal(run)
    finally:
        run.close()


def test_the_break_on_the_picker_s_console_is_followed_by_hit_any_key_on_the_next_line(program,
                                                                                      folders):
    run = start_picker(program("tarnwick"), folders[0], "legacy")
    try:
        wait_menu(run)
        run.stop(signal.SIGINT)
        run.wait_until("the key wait", lambda: HIT_ANY_KEY in run.output)
        out = run.output
        # "*Break*" at the cursor, then the one CR LF of the key wait: no line end of its own.
        assert out.endswith(b"*Break*\r\n" + HIT_ANY_KEY)
        rows = run.screen.display
        assert rows[1][2:9] == "*Break*", "printed where the wait loop left the cursor"
        assert rows[2].startswith(HIT_ANY_KEY.decode())
        assert finish_picker(run) == 0
        check_terminal(run)
    finally:
        run.close()


# ---------------------------------------------------------------------------------------
# brisola: blocked in a read of a FIFO library, so that a signal finds it running.

def brisola_on_fifo(brisola, folder: pathlib.Path, preexec=None, stdout=subprocess.PIPE):
    fifo = folder / "fifo.lib"
    os.mkfifo(fifo)
    proc = subprocess.Popen([str(brisola), "wanted"], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec,
                            env={"KELDRA": str(fifo), "PATH": os.environ["PATH"]})
    writer = open_fifo_for_writing(fifo)
    writer.write(b"OTHER;d;echo no;\r\n" * 100)
    wait_for("brisola blocked in its read", lambda: "pipe" in
             pathlib.Path(f"/proc/{proc.pid}/wchan").read_text())
    return proc, writer


@pytest.mark.parametrize("signo", ENDING, ids=name)
def test_a_request_to_end_ends_brisola_silently(program, tmp_path, signo):
    proc, writer = brisola_on_fifo(program("brisola"), tmp_path)
    try:
        proc.send_signal(signo)
        out, err = proc.communicate(timeout=PATIENCE)
    finally:
        writer.close()
    assert (out, err, proc.returncode) == (BANNER, b"", 0)
    assert not (tmp_path / "keldra.bat").exists()


@pytest.mark.parametrize("signo", [signal.SIGINT, signal.SIGHUP], ids=name)
def test_a_signal_ignored_by_the_parent_stays_ignored(program, tmp_path, signo):
    """A background job (SIGINT ignored) or a run under nohup (SIGHUP ignored) goes on."""
    proc, writer = brisola_on_fifo(program("brisola"), tmp_path,
                                   preexec=lambda: signal.signal(signo, signal.SIG_IGN))
    try:
        proc.send_signal(signo)
        time.sleep(0.1)
        assert proc.poll() is None, "the ignored signal ended the run"
        writer.write(b"WANTED;d;echo yes;\r\n")
    finally:
        writer.close()
    out, err = proc.communicate(timeout=PATIENCE)
    assert (out, err, proc.returncode) == (BANNER, b"", 0)
    assert (tmp_path / "keldra.bat").read_bytes() == batch_lines("echo yes", "del keldra.bat")


def test_the_break_on_brisola_s_console_is_followed_by_hit_any_key(program, tmp_path):
    """On a terminal (output not post-processed, so the bytes are the program's own)."""
    import fcntl
    import select
    import termios

    fifo = tmp_path / "fifo.lib"
    os.mkfifo(fifo)
    master, slave = os.openpty()
    modes = termios.tcgetattr(slave)
    modes[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, modes)
    proc = subprocess.Popen([str(program("brisola")), "wanted"], cwd=tmp_path, stdin=slave,
                            stdout=slave, stderr=slave, start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
                            env={"KELDRA": str(fifo)})
    writer = open_fifo_for_writing(fifo)
    out = b""

    def pump_until(wanted: bytes):
        nonlocal out
        end = time.monotonic() + PATIENCE
        while wanted not in out:
            assert time.monotonic() < end, f"gave up waiting for {wanted!r}; output {out!r}"
            if select.select([master], [], [], 0.05)[0]:
                out += os.read(master, 4096)

    try:
        pump_until(BANNER)
        wait_for("brisola blocked in its read", lambda: "pipe" in
                 pathlib.Path(f"/proc/{proc.pid}/wchan").read_text())
        proc.send_signal(signal.SIGINT)
        pump_until(HIT_ANY_KEY)
        time.sleep(0.5)
        os.write(master, b"x")
        assert proc.wait(timeout=PATIENCE) == 0
        while select.select([master], [], [], 0.1)[0]:
            try:
                out += os.read(master, 4096)
            except OSError:
                break
        assert out == BANNER + b"*Break*\r\n" + HIT_ANY_KEY + b"\r\n"
    finally:
        writer.close()
        if proc.poll() is None:
            proc.kill()
        os.close(master)
        os.close(slave)


def test_a_key_typed_during_brisola_s_pause_before_the_key_wait_is_never_echoed(program,
                                                                                 tmp_path):
    """The error stop's pause already runs without echo: a key typed during it neither
    shows nor counts (typed-ahead keys are dropped), and the next key ends the wait."""
    import fcntl
    import select
    import termios

    master, slave = os.openpty()
    modes = termios.tcgetattr(slave)
    modes[1] &= ~termios.OPOST  # the program's own bytes, as they are
    termios.tcsetattr(slave, termios.TCSANOW, modes)
    proc = subprocess.Popen([str(program("brisola")), "foo"], cwd=tmp_path, stdin=slave,
                            stdout=slave, stderr=slave, start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
                            env={"KELDRA": "/nope"})
    out = b""

    def pump(seconds: float) -> None:
        nonlocal out
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            if select.select([master], [], [], left)[0]:
                try:
                    out += os.read(master, 4096)
                except OSError:
                    return

    try:
        end = time.monotonic() + PATIENCE
        while HIT_ANY_KEY not in out:
            assert time.monotonic() < end, f"no key wait; output {out!r}"
            pump(0.01)
        os.write(master, b"x")  # at once: well within the pause
        pump(0.6)
        assert out.endswith(HIT_ANY_KEY), f"the key typed during the pause showed: {out!r}"
        assert proc.poll() is None, "a key typed during the pause ended the wait"
        os.write(master, b"y")
        assert proc.wait(timeout=PATIENCE) == 0
        pump(0.1)
        assert out.endswith(HIT_ANY_KEY + b"\r\n") and b"x" not in out.split(HIT_ANY_KEY)[1]
    finally:
        if proc.poll() is None:
            proc.kill()
        os.close(master)
        os.close(slave)


# ---------------------------------------------------------------------------------------
# Job control where no shell can bring the job back: an orphaned process group.

@pytest.mark.parametrize("mode", MODES)
def test_sigtstp_in_an_orphaned_group_leaves_the_picker_running(program, folders, mode):
    """The pseudo-terminal's session has no job-control shell: the kernel does not stop
    the picker, which must take its terminal again at once and go on."""
    run = start_picker(program("tarnwick"), folders[0], mode)
    try:
        wait_menu(run)
        mark = len(run.output)
        run.stop(signal.SIGTSTP)
        # Given back, then taken again, and the whole menu painted anew.
        run.wait_until("the menu painted anew", lambda: b"\x1b[2J" in run.output[mark:]
                       and run.output.endswith(b"\x1b[?25h"))
        assert list(run.screen.display) == menu({m: f"Module {m:02}" for m in range(1, 35)})
        run.type(KEYS[mode]["down"] + KEYS[mode]["tab"] + KEYS[mode]["enter"])
        assert finish_picker(run) == 0
        assert (folders[0] / "keldra.bat").read_bytes() == batch_lines("echo 02.1")
        check_terminal(run)
    finally:
        run.close()


# ---------------------------------------------------------------------------------------
# The storm: many runs of both programs, each hit by one signal at a random moment.

STORM_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2,
                 signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGPWR]
STORM_SECONDS = float(os.environ.get("KELDRA_STORM_SECONDS", "8"))


def storm_picker_run(tarnwick, folder, rng) -> None:
    for leftover in ("keldra.bat",):
        (folder / leftover).unlink(missing_ok=True)
    mode = rng.choice(MODES)
    signo = rng.choice(STORM_SIGNALS)
    run = start_picker(tarnwick, folder, mode)
    try:
        wait_for("the handlers", lambda: catches(run.proc.pid, signal.SIGTERM) or run.proc.poll() is not None)
        keys = KEYS[mode]
        # Keys that mark a module and end the choice, typed while the signal may come.
        run.type(keys["down"] + keys["tab"])
        delay = rng.uniform(0, 0.15)
        end = time.monotonic() + delay
        while time.monotonic() < end:
            run.pump(0.005)
        if rng.random() < 0.5:
            run.type(keys["enter"])
        run.stop(signo)
        status = finish_picker(run)
        context = f"{mode} terminal, {name(signo)} after {delay * 1000:.0f} ms"
        assert status == 0, context
        try:
            check_terminal(run)
        except AssertionError as failure:
            raise AssertionError(f"{context}: {failure}") from None
        batch = folder / "keldra.bat"
        if batch.exists():
            assert batch.read_bytes() in (b"", batch_lines("echo 02.1")), context
    finally:
        run.close()


def storm_brisola_run(brisola, folder, rng, longest: float) -> None:
    (folder / "keldra.bat").unlink(missing_ok=True)
    signo = rng.choice(STORM_SIGNALS)
    proc = subprocess.Popen([str(brisola), "wanted"], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env={"KELDRA": "big.lib"})
    wait_for("the handlers", lambda: catches(proc.pid, signal.SIGTERM) or proc.poll() is not None)
    delay = rng.uniform(0, longest)
    time.sleep(delay)
    if proc.poll() is None:
        proc.send_signal(signo)
    out, err = proc.communicate(timeout=PATIENCE)
    context = f"{name(signo)} after {delay * 1000:.1f} ms"
    assert proc.returncode == 0, context
    assert err == b"", context
    assert out in (BANNER, BANNER + b"*Break*"), context
    whole = batch_lines("echo yes", "del keldra.bat")
    batch = folder / "keldra.bat"
    if batch.exists():
        # Only whole blocks of 512 bytes before the end, and everything after a whole run.
        assert batch.read_bytes() in (b"", whole), context


def test_a_storm_of_signals_at_random_moments(program, tmp_path):
    """Runs for about twice KELDRA_STORM_SECONDS (8 by default; `make stress` runs it
    longer): half of it on the picker, half on the runner."""
    seed = int(os.environ.get("KELDRA_STORM_SEED", str(time.time_ns())))
    rng = random.Random(seed)
    picker_folder = tmp_path / "picker"
    runner_folder = tmp_path / "runner"
    picker_folder.mkdir()
    runner_folder.mkdir()
    # A library that takes the runner some milliseconds to search, the module at its end.
    (runner_folder / "big.lib").write_bytes(b"OTHER;d;echo no;\r\n" * 100000 + b"WANTED;d;echo yes;\r\n")
    runs = {"picker": 0, "runner": 0}
    # The signals come at any moment of a whole run of the runner: time one first.
    began = time.monotonic()
    subprocess.run([str(program("brisola")), "wanted"], cwd=runner_folder, env={"KELDRA": "big.lib"},
                   stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=PATIENCE)
    longest = 1.2 * (time.monotonic() - began)
    try:
        end = time.monotonic() + STORM_SECONDS
        while time.monotonic() < end:
            storm_picker_run(program("tarnwick"), picker_folder, rng)
            runs["picker"] += 1
        end = time.monotonic() + STORM_SECONDS
        while time.monotonic() < end:
            storm_brisola_run(program("brisola"), runner_folder, rng, longest)
            runs["runner"] += 1
    except AssertionError as failure:
        raise AssertionError(f"seed {seed}, after {runs}: {failure}") from None
    # A run of either program takes well under a second, even under the sanitizers.
    assert min(runs.values()) >= STORM_SECONDS, f"too few runs in the time: {runs}"
    print(f"storm: {runs}")
