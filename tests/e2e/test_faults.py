"""Real faults, end to end, for both programs: a fault-injecting FUSE file system
(tests/faults/faultfs.py: EIO, ENOSPC, EDQUOT, EFBIG, a short write, EINTR, a refused
create), a small tmpfs, a read-only bind mount, files and folders that the user `nobody`
may not use (setpriv), a file-size limit (prlimit --fsize) and closed standard streams.
Each case compares standard output and the batch file byte for byte, and checks that the
library is untouched. The mounts need root; FUSE needs /dev/fuse and Debian's
python3-fusepy: without them the cases skip and say why."""

import contextlib
import dataclasses
import importlib.util
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

from conftest import sanitized_build
from key_harness import PATIENCE, PtyProgram, stty_modes
from tarnwick_harness import ANSWERS, KEYS

ROOT = pathlib.Path(__file__).resolve().parents[2]
FAULTFS = ROOT / "tests" / "faults" / "faultfs.py"
BANNER = b"Quorvane - Brisola\r\n"

# One module of six command lines of 700 bytes each: its batch text is 4212 bytes, eight
# whole blocks of 512 and a part, in both programs' batch files.
LINES = [bytes([ord("A") + k]) * 700 for k in range(6)]
LIBRARY = b"BIG;Six long lines;" + b"".join(line + b";" for line in LINES) + b"\r\nOTHER;Other;echo o;\r\n"
PICKER_BATCH = b"".join(line + b"\r\n" for line in LINES)
RUNNER_BATCH = PICKER_BATCH + b"del keldra.bat\r\n"
PROGRAMS = {"brisola": ("BRISOLA ", RUNNER_BATCH), "tarnwick": ("TARNWICK", PICKER_BATCH)}


def report(program: str, message: str, address: str) -> bytes:
    return f"\r\n{message} in module {PROGRAMS[program][0]} at address {address}\r\n".encode()


def need_root(what: str) -> None:
    if os.geteuid() != 0:
        pytest.skip(f"{what} needs root (the tests run as root in CI)")


def run_quietly(*argv) -> None:
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        pytest.skip(f"{' '.join(argv)} failed here: {result.stderr.strip()}")


@contextlib.contextmanager
def fault_fs(tmp_path: pathlib.Path, *faults):
    """The FUSE file system mounted on tmp_path/mnt over tmp_path/back, with `faults`."""
    if not os.path.exists("/dev/fuse"):
        pytest.skip("/dev/fuse is missing: no FUSE file system can be mounted here")
    need_root("mounting the FUSE file system")
    if importlib.util.find_spec("fusepy") is None:
        pytest.fail("python3-fusepy is missing: run tools/bootstrap check")
    back, mnt = tmp_path / "back", tmp_path / "mnt"
    back.mkdir()
    mnt.mkdir()
    log = open(tmp_path / "faultfs.log", "wb")
    fs = subprocess.Popen(["/usr/bin/python3", str(FAULTFS), str(back), str(mnt), *faults],
                          stdout=log, stderr=log)
    try:
        end = time.monotonic() + PATIENCE
        while not os.path.ismount(mnt):
            if fs.poll() is not None or time.monotonic() > end:
                pytest.fail("faultfs did not mount: " + (tmp_path / "faultfs.log").read_text())
            time.sleep(0.02)
        yield mnt, back
    finally:
        subprocess.run(["umount", "-l", str(mnt)], capture_output=True)
        try:
            fs.wait(timeout=5)
        except subprocess.TimeoutExpired:
            fs.kill()
            fs.wait()
        log.close()


@contextlib.contextmanager
def small_tmpfs(tmp_path: pathlib.Path):
    need_root("mounting a tmpfs")
    mnt = tmp_path / "small"
    mnt.mkdir()
    run_quietly("mount", "-t", "tmpfs", "-o", "size=4k,nr_inodes=16", "keldra-full", str(mnt))
    try:
        yield mnt
    finally:
        subprocess.run(["umount", "-l", str(mnt)], capture_output=True)


@contextlib.contextmanager
def read_only(tmp_path: pathlib.Path, folder: pathlib.Path):
    need_root("a read-only bind mount")
    mnt = tmp_path / "ro"
    mnt.mkdir()
    run_quietly("mount", "--bind", str(folder), str(mnt))
    try:
        run_quietly("mount", "-o", "remount,bind,ro", str(mnt))
        yield mnt
    finally:
        subprocess.run(["umount", "-l", str(mnt)], capture_output=True)


@dataclasses.dataclass
class Run:
    """How one program is run for a case: where, with which library, under which prefix."""

    cwd: pathlib.Path
    library: pathlib.Path
    prefix: tuple = ()
    closed: tuple = ()  # standard descriptors closed at the start
    module: str = "big"  # brisola's module; the picker marks the first
    first: str = ""  # shell commands run in the working folder just before the program
    wrapper: tuple = ()  # a command that runs the program, after the shell's redirections
    words: tuple = ()  # the picker's command words


def start(program: str, path, run: Run, stdout_file: pathlib.Path, mode="legacy"):
    """Starts the program with standard output into `stdout_file`: brisola (module BIG) with
    standard input from /dev/null, the picker in a pseudo-terminal answering as `mode`."""
    closing = " ".join(f"{fd}>&-" for fd in run.closed)
    script = f'{run.first}exec "$@" >"$KELDRA_OUT" {closing}'
    words = [run.module] if program == "brisola" else list(run.words)
    argv = [*run.prefix, "env", f"KELDRA_OUT={stdout_file}", f"KELDRA={run.library}", "sh", "-c",
            script, "sh", *run.wrapper, str(path), *words]
    if program == "brisola":
        return subprocess.Popen(argv, cwd=run.cwd, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return PtyProgram(argv, run.cwd, ANSWERS[mode])


def finish(program: str, proc, marks: int = 1, mode="legacy") -> int:
    if program == "brisola":
        _, err = proc.communicate(timeout=PATIENCE)
        assert err == b""
        return proc.returncode
    # The picker: once its menu waits for keys (or it has ended early), mark BIG and end.
    end = time.monotonic() + PATIENCE
    while proc.proc.poll() is None and b"\x1b[?25h" not in proc.output:
        assert time.monotonic() < end, f"no menu: {proc.output[-300:]!r}"
        proc.pump(0.02)
    if proc.proc.poll() is None:
        proc.type(KEYS[mode]["tab"] * marks + KEYS[mode]["enter"])
    try:
        return proc.finish()
    finally:
        proc.close()


@dataclasses.dataclass
class Case:
    id: str
    message: str | None  # None: the run ends normally
    address: str = "1100:0022"
    kept: int | None = None  # bytes the disk took before the fault; None: no batch file is written
    # The batch files before the run (see BEFORE) that the fault spares: written whole.
    spares: tuple = ()


OLD = b"old\r\n"
# The batch file before a run: none, an old one (replaced whole), or an old one that has a
# second hard link (written in place).
BEFORE = ["new", "old", "two-links"]


def whole_lines(data: bytes) -> bytes:
    """`data` without the start of a line that has no line end."""
    return data[: data.rfind(b"\r\n") + 2] if b"\r\n" in data else b""


def put_before(folder: pathlib.Path, before: str) -> None:
    if before != "new":
        (folder / "keldra.bat").write_bytes(OLD)
    if before == "two-links":
        os.link(folder / "keldra.bat", folder / "link.bat")


def after_fault(case: Case, before: str, whole: bytes) -> tuple:
    """What a run with the fault of `case` leaves: the batch file's bytes (None: none) and
    whether the run ends in the report. A temporary file beside the batch file takes the
    fault, and the old file stays as it was (or none is there); a file written in place
    keeps only its whole lines."""
    if before in case.spares:
        return whole, False
    if case.kept is None or before != "two-links":
        return (None if before == "new" else OLD), True
    return whole_lines(whole[: case.kept]), True


def check_batch(folder: pathlib.Path, before: str, expected: bytes | None, others=()) -> None:
    """The batch file in `folder` holds `expected`, its second link the same, and no other
    file is there but `others` (no temporary file stays)."""
    names = set(others) | ({"keldra.bat"} if expected is not None else set())
    if before == "two-links":
        names.add("link.bat")
        assert (folder / "link.bat").read_bytes() == expected
        assert (folder / "link.bat").samefile(folder / "keldra.bat"), "the links stay one file"
    assert set(os.listdir(folder)) == names
    if expected is not None:
        assert (folder / "keldra.bat").read_bytes() == expected


FUSE_CASES = [
    (Case("EIO-on-the-3rd-write", "Device I/O error", kept=1024), ["--write", "3:EIO"]),
    (Case("ENOSPC-on-the-2nd-write", "Disk full", kept=512), ["--write", "2:ENOSPC"]),
    (Case("EDQUOT-on-the-4th-write", "Disk full", kept=1536), ["--write", "4:EDQUOT"]),
    (Case("EFBIG-on-the-5th-write", "Disk full", kept=2048), ["--write", "5:EFBIG"]),
    # The disk takes half of block 3, then "Disk full".
    (Case("a-short-3rd-write", "Disk full", kept=1024 + 256), ["--short-write", "3"]),
    (Case("EIO-on-the-1st-read", "Device I/O error", "1100:0012"), ["--read", "1:EIO"]),
    # A folder that refuses the new file's name: an old file is written in place, whole.
    (Case("a-refused-create", "Path/File access error", "1100:0021",
          spares=("old", "two-links")), ["--create", "EACCES"]),
    (Case("a-create-without-permission", "Path/File access error", "1100:0021",
          spares=("old", "two-links")), ["--create", "EPERM"]),
    # Any other failure to make the new file ends the run, and the old file stays as it was:
    # it is never written in place for want of room, handles or a working disk.
    (Case("no-room-for-a-new-file", "Too many files", "1100:0021", spares=("two-links",)),
     ["--create", "ENOSPC"]),
    (Case("no-quota-for-a-new-file", "Too many files", "1100:0021", spares=("two-links",)),
     ["--create", "EDQUOT"]),
    (Case("EIO-on-create", "Device I/O error", "1100:0021", spares=("two-links",)),
     ["--create", "EIO"]),
    # The new file, whole, cannot take the batch file's name: it goes, and the old file (or
    # none) stays. A file of two links is written in place.
    (Case("a-refused-rename", "Path/File access error", "1100:0023", spares=("two-links",)),
     ["--rename", "EACCES"]),
    (Case("a-busy-batch-file", "Permission denied", "1100:0023", spares=("two-links",)),
     ["--rename", "EBUSY"]),
    # Every write was taken, and closing reports that one never reached the disk: the
    # temporary file, or a new file, goes. Written in place, the file is closed as it is.
    (Case("EIO-when-closing", "Device I/O error", spares=("two-links",)), ["--flush", "EIO"]),
]


def check_output(program: str, message: str | None, address: str, status: int,
                 out: bytes) -> None:
    assert status == 0
    expected = report(program, message, address) if message else b""
    if program == "brisola":
        assert out == BANNER + expected
    else:
        # Redirected, the menu's text goes to standard output before the report.
        assert out.endswith(expected) and (not expected or out.count(b" in module ") == 1)


def check(program: str, case: Case, status: int, out: bytes, batch: pathlib.Path,
          library: pathlib.Path) -> None:
    check_output(program, case.message, case.address, status, out)
    if case.kept is None:
        assert not batch.exists(), "no batch file may be written"
    else:
        whole = PROGRAMS[program][1]
        assert batch.read_bytes() == whole[: case.kept]
    assert library.read_bytes() == LIBRARY, "the library is never changed"


@pytest.mark.parametrize("before", BEFORE)
@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("case, faults", FUSE_CASES, ids=[c.id for c, _ in FUSE_CASES])
def test_a_fault_of_the_file_system(program, name, case, faults, before, tmp_path):
    path = program(name)
    with fault_fs(tmp_path, *faults) as (mnt, back):
        reading = "--read" in faults
        # The library lies on the faulty file system only when reads fail.
        library = (back if reading else tmp_path) / "keldra.lib"
        library.write_bytes(LIBRARY)
        put_before(back, before)
        run = Run(cwd=mnt, library=(mnt / "keldra.lib") if reading else library)
        out_file = tmp_path / "stdout"
        proc = start(name, path, run, out_file)
        status = finish(name, proc)
        expected, reported = after_fault(case, before, PROGRAMS[name][1])
        check_output(name, case.message if reported else None, case.address, status,
                     out_file.read_bytes())
        check_batch(back, before, expected, others={"keldra.lib"} if reading else ())
        assert library.read_bytes() == LIBRARY, "the library is never changed"


@pytest.mark.parametrize("before", ["new", "old"])
@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("signo, output", [(signal.SIGTERM, b""), (signal.SIGINT, b"*Break*")],
                         ids=["SIGTERM", "SIGINT"])
def test_a_write_that_keeps_failing_with_eintr_ends_at_the_break(program, name, signo, output,
                                                                 before, tmp_path):
    """Every write fails with EINTR: the program retries until a break or a request to
    end comes, and then ends through it; the temporary file goes, and an old batch file
    stays as it was; a new one goes too."""
    path = program(name)
    with fault_fs(tmp_path, "--write", "3:EINTR", "--every-write", "EINTR") as (mnt, back):
        library = tmp_path / "keldra.lib"
        library.write_bytes(LIBRARY)
        put_before(back, before)
        out_file = tmp_path / "stdout"
        proc = start(name, path, Run(cwd=mnt, library=library), out_file)
        pid = proc.pid if name == "brisola" else proc.proc.pid
        if name == "tarnwick":
            end = time.monotonic() + PATIENCE
            while b"\x1b[?25h" not in proc.output:
                assert time.monotonic() < end
                proc.pump(0.02)
            proc.type(KEYS["legacy"]["tab"] + KEYS["legacy"]["enter"])
        # Until it spins on the third block of the temporary file beside the batch file (this
        # file system has no unnamed files).
        writing = ".keldra.bat."
        end = time.monotonic() + PATIENCE
        while not any(f.name.startswith(writing) and f.stat().st_size >= 1024
                      for f in back.iterdir()):
            assert time.monotonic() < end, "the first two blocks were not written"
            time.sleep(0.02)
        time.sleep(0.2)
        os.kill(pid, signo)
        if name == "brisola":
            _, err = proc.communicate(timeout=PATIENCE)
            status = proc.returncode
        else:
            status = proc.finish()
            proc.close()
        assert status == 0
        out = out_file.read_bytes()
        assert out.endswith(output) if name == "tarnwick" else out == BANNER + output
        check_batch(back, before, None if before == "new" else OLD)


# ---------------------------------------------------------------------------------------
# Faults of the host without FUSE: one table for both programs.

def nobody(run: Run) -> Run:
    if subprocess.run(["id", "nobody"], capture_output=True).returncode != 0:
        pytest.skip("there is no user nobody")
    return dataclasses.replace(run, prefix=("setpriv", "--reuid=nobody", "--regid=nogroup",
                                            "--clear-groups"))


# The faults that nobody meets by the modes alone: the working folder's mode, and the mode of
# an old batch file there (None: no batch file).
MODES_FOR_NOBODY = {
    "unwritable-batch-file": (0o777, 0o644),
    # A file that nobody may write, in a folder where nobody may not replace it.
    "unreplaceable-folder": (0o755, 0o666),
    "unreplaceable-sticky-folder": (0o1777, 0o666),
    "unwritable-folder": (0o755, None),
    "unlistable-folder": (0o333, None),  # entries may be made and opened, not listed
}


def host_setup(name: str, tmp_path: pathlib.Path, stack: contextlib.ExitStack) -> Run:
    """The folder, library and prefix of one host fault; standard output goes to the file
    "stdout" next to the working folder."""
    if name.startswith("un"):
        # Out of pytest's own folders, which only root may enter.
        tmp_path = pathlib.Path(tempfile.mkdtemp(prefix="keldra-nobody-"))
        stack.callback(shutil.rmtree, tmp_path, ignore_errors=True)
    home = tmp_path / "home"
    home.mkdir(mode=0o777)
    home.chmod(0o777)
    tmp_path.chmod(0o755)
    library = tmp_path / "keldra.lib"
    library.write_bytes(LIBRARY)
    library.chmod(0o644)
    run = Run(cwd=home, library=library)
    if name in ("read-only-mount-new", "read-only-mount-existing"):
        if name.endswith("existing"):
            (home / "keldra.bat").write_bytes(b"old\r\n")
        return dataclasses.replace(run, cwd=stack.enter_context(read_only(tmp_path, home)))
    if name == "unreadable-library":
        need_root("files of another user")
        library.chmod(0o600)
        return nobody(run)
    if name == "unsearchable-folder":
        need_root("files of another user")
        locked = tmp_path / "locked"
        locked.mkdir(mode=0o700)
        (locked / "keldra.lib").write_bytes(LIBRARY)
        library.unlink()
        return nobody(dataclasses.replace(run, library=locked / "keldra.lib"))
    if name in MODES_FOR_NOBODY:
        need_root("files of another user")
        folder_mode, batch_mode = MODES_FOR_NOBODY[name]
        home.chmod(folder_mode)
        if batch_mode is not None:
            (home / "keldra.bat").write_bytes(b"old\r\n")
            (home / "keldra.bat").chmod(batch_mode)
        return nobody(run)
    if name == "removed-folder":
        # The library is named from the root; the working folder goes before the start.
        return dataclasses.replace(run, first='rmdir "$PWD" && ')
    if name.startswith("closed-"):
        fds = {"closed-output": (1,), "closed-input-output": (0, 1), "closed-all": (0, 1, 2)}[name]
        return dataclasses.replace(run, closed=fds)
    raise AssertionError(name)


HOST_CASES = [
    # name, the case, the batch file's bytes before the run (None: none)
    (Case("read-only-mount-new", "Permission denied", "1100:0021"), None),
    (Case("read-only-mount-existing", "Permission denied", "1100:0020"), b"old\r\n"),
    (Case("unreadable-library", "Path/File access error", "1100:0010"), None),
    (Case("unsearchable-folder", "Path/File access error", "1100:0010"), None),
    (Case("unwritable-batch-file", "Path/File access error", "1100:0020"), b"old\r\n"),
    (Case("unwritable-folder", "Path/File access error", "1100:0021"), None),
    # An old file that the folder lets nobody replace is written in place, whole.
    (Case("unreplaceable-folder", None, kept=sys.maxsize), None),
    (Case("unreplaceable-sticky-folder", None, kept=sys.maxsize), None),
    # The look for another letter case cannot read the folder: the new file is made as named.
    (Case("unlistable-folder", None, kept=sys.maxsize), None),
    # The library opens without the current folder; the batch file, named from it, cannot.
    (Case("removed-folder", "Path not found", "1100:0020"), None),
]


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("case, before", HOST_CASES, ids=[c.id for c, _ in HOST_CASES])
def test_a_fault_of_the_host(program, name, case, before, tmp_path):
    path = program(name)
    with contextlib.ExitStack() as stack:
        run = host_setup(case.id, tmp_path, stack)
        out_file = run.cwd.parent / "stdout"
        out_file.touch()
        out_file.chmod(0o666)
        status = finish(name, start(name, path, run, out_file))
        batch = run.cwd / "keldra.bat"
        if before is not None:
            assert batch.read_bytes() == before, "the batch file keeps its contents"
            batch = tmp_path / "no-such-file"  # checked above
        check(name, case, status, out_file.read_bytes(), batch, run.library)


# The module of a 497-byte "rem" line and then "del C:\\DOCS\\*.BAK": under a file-size limit
# of 512 bytes its first block goes out whole and ends inside the "del" line.
REM = b"rem " + b"x" * 493
CLEAN = b"CLEAN;Clean up;" + REM + b";del C:\\DOCS\\*.BAK;\r\n"
CLEAN_BATCH = {"tarnwick": REM + b"\r\ndel C:\\DOCS\\*.BAK\r\n"}
CLEAN_BATCH["brisola"] = CLEAN_BATCH["tarnwick"] + b"del keldra.bat\r\n"

FULL_DISKS = [
    # A tmpfs of one page; SIGXFSZ ignored, a write past a file-size limit fails with EFBIG.
    (Case("a-small-tmpfs", "Disk full", kept=4096), None, LIBRARY),
    (Case("a-file-size-limit-of-2048", "Disk full", kept=2048), "--fsize=2048", LIBRARY),
    (Case("a-file-size-limit-of-512", "Disk full", kept=512), "--fsize=512", CLEAN),
]


@pytest.mark.parametrize("before", BEFORE)
@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("case, fsize, library_text", FULL_DISKS,
                         ids=[c.id for c, _, _ in FULL_DISKS])
def test_a_full_disk_leaves_the_old_file_or_whole_lines(program, name, case, fsize, library_text,
                                                       before, tmp_path):
    """The temporary file takes the fault: the old batch file stays as it was, or none is
    there. A file of two links is written in place and keeps only its whole lines: never
    the cut "del C:\\DOCS\\*" that would delete more than the module asked."""
    path = program(name)
    with contextlib.ExitStack() as stack:
        library = tmp_path / "keldra.lib"
        library.write_bytes(library_text)
        if fsize:
            cwd = tmp_path / "home"
            cwd.mkdir()
        else:
            cwd = stack.enter_context(small_tmpfs(tmp_path))
        put_before(cwd, before)
        run = Run(cwd=cwd, library=library, prefix=("prlimit", fsize) if fsize else (),
                  module="clean" if library_text == CLEAN else "big")
        # The picker's menu text would fill standard output, a file under the same limit.
        fills = fsize == "--fsize=512" and name == "tarnwick"
        out_file = pathlib.Path("/dev/null") if fills else tmp_path / "stdout"
        status = finish(name, start(name, path, run, out_file))
        whole = CLEAN_BATCH[name] if library_text == CLEAN else PROGRAMS[name][1]
        expected, _ = after_fault(case, before, whole)
        if fills:
            assert status == 0
        else:
            check_output(name, case.message, case.address, status, out_file.read_bytes())
        check_batch(cwd, before, expected)
        if library_text == CLEAN and before == "two-links":
            assert expected == REM + b"\r\n"
        assert library.read_bytes() == library_text


@pytest.mark.parametrize("closed", ["closed-output", "closed-input-output", "closed-all"])
@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
def test_a_closed_standard_stream_behaves_as_a_discarded_one(program, name, closed, tmp_path):
    """Closed standard streams are /dev/null: the run is the same as with output discarded,
    down to what reaches the terminal."""
    path = program(name)
    seen = {}
    for how in [closed, "discarded"]:
        folder = tmp_path / how
        folder.mkdir()
        with contextlib.ExitStack() as stack:
            run = host_setup(closed, folder, stack) if how != "discarded" else None
            if run is None:
                (folder / "home").mkdir()
                (folder / "keldra.lib").write_bytes(LIBRARY)
                run = Run(cwd=folder / "home", library=folder / "keldra.lib")
            proc = start(name, path, run, pathlib.Path("/dev/null"))
            status = finish(name, proc)
            terminal = proc.output if name == "tarnwick" else b""
            seen[how] = (status, (run.cwd / "keldra.bat").read_bytes(), terminal)
    assert seen[closed] == seen["discarded"]
    assert seen[closed][1] == PROGRAMS[name][1]


def outside_pytest_folders(stack: contextlib.ExitStack) -> pathlib.Path:
    """A folder that the user nobody may enter (pytest's own are root's alone)."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="keldra-nobody-"))
    stack.callback(shutil.rmtree, folder, ignore_errors=True)
    folder.chmod(0o755)
    return folder


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
def test_a_folder_that_may_be_entered_but_not_listed_gives_its_lower_case_entries(program, name,
                                                                                 tmp_path):
    """Each component is tried as it is, then lowered, before its folder is listed: in a
    folder of mode 711 the listing is refused, and names in other letter cases (the picker's
    command word is upper-cased) still find the lower-case entries there."""
    need_root("files of another user")
    with contextlib.ExitStack() as stack:
        top = outside_pytest_folders(stack)
        home = top / "home"
        home.mkdir()
        home.chmod(0o777)
        sub = top / "locked" / "sub"
        sub.mkdir(parents=True)
        sub.chmod(0o777)
        (top / "locked").chmod(0o711)
        (sub / "keldra.lib").write_bytes(LIBRARY)
        (sub / "keldra.lib").chmod(0o644)
        out_file = top / "stdout"
        out_file.touch()
        out_file.chmod(0o666)
        # The library named in other letter cases below the locked folder; the picker's
        # batch file there too, named from the working folder.
        run = nobody(Run(cwd=home, library=top / "Locked" / "SUB" / "Keldra.Lib",
                         words=("../locked/sub/out.bat",)))
        assert finish(name, start(name, program(name), run, out_file)) == 0
        out = out_file.read_bytes()
        if name == "brisola":
            assert out == BANNER
            assert (home / "keldra.bat").read_bytes() == RUNNER_BATCH
        else:
            assert b" in module " not in out
            assert (sub / "out.bat").read_bytes() == PICKER_BATCH


# The descriptors each program holds when it looks its library up: the standard streams,
# and the picker's terminal. A limit of that many leaves none for a listing.
HELD_AT_LOOK_UP = {"brisola": 3, "tarnwick": 4}


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
def test_a_listing_without_a_free_handle_is_too_many_files(program, name, tmp_path):
    """The library's folder named in another letter case must be listed to be found; with no
    descriptor left for the listing (prlimit --nofile) the look-up fails as opening does."""
    if sanitized_build():
        # They load their runtime and check types through descriptors of their own, and
        # report false faults when none is left.
        pytest.skip("the sanitizers need descriptors of their own")
    folder = tmp_path / "Mixed"
    folder.mkdir()
    (folder / "keldra.lib").write_bytes(LIBRARY)
    home = tmp_path / "home"
    home.mkdir()
    limit = HELD_AT_LOOK_UP[name]
    out_file = tmp_path / "stdout"
    for nofile, expected in [(limit + 1, None), (limit, report(name, "Too many files", "1100:0002"))]:
        run = Run(cwd=home, library=tmp_path / "MIXED" / "keldra.lib",
                  wrapper=("prlimit", f"--nofile={nofile}"))
        assert finish(name, start(name, program(name), run, out_file)) == 0
        out = out_file.read_bytes()
        if expected is None:
            assert b" in module " not in out, f"with {nofile} descriptors the run is whole"
            assert (home / "keldra.bat").read_bytes() == PROGRAMS[name][1]
            (home / "keldra.bat").unlink()
        else:
            # Redirected, the picker's frame goes to standard output before the report.
            assert out == BANNER + expected if name == "brisola" else out.endswith(expected)
            assert out.count(b" in module ") == 1
            assert not (home / "keldra.bat").exists()


# An old batch file of 22 bytes, which a run that cannot make the new file leaves as it was.
OLD_22 = b"echo the old module\r\n"


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("how", ["no-inode-left", "no-handle-left"])
def test_a_new_file_that_cannot_be_made_leaves_the_old_one_as_it_was(program, name, how, tmp_path):
    """Only a folder that refuses the new file's name lets the old file be written in
    place. With no inode left on a full tmpfs, or no descriptor left (prlimit --nofile),
    the run ends with the failure's message and the old file keeps every byte."""
    with contextlib.ExitStack() as stack:
        library = tmp_path / "keldra.lib"
        library.write_bytes(LIBRARY)
        wrapper = ()
        if how == "no-inode-left":
            need_root("mounting a tmpfs")
            cwd = tmp_path / "full"
            cwd.mkdir()
            run_quietly("mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=4", "keldra-full", str(cwd))
            stack.callback(subprocess.run, ["umount", "-l", str(cwd)], capture_output=True)
            (cwd / "keldra.bat").write_bytes(OLD_22)
            # The inodes, then the blocks, used up.
            for k in range(8):
                try:
                    (cwd / f"fill{k}").write_bytes(b"")
                except OSError:
                    break
            with contextlib.suppress(OSError), open(cwd / "keldra.bat", "ab", buffering=0):
                pass
            filler = next((f for f in cwd.iterdir() if f.name.startswith("fill")), None)
            if filler is not None:
                with contextlib.suppress(OSError), open(filler, "wb", buffering=0) as f:
                    while True:
                        f.write(b"x" * 4096)
            message = "Too many files"
        else:
            if sanitized_build():
                pytest.skip("the sanitizers need descriptors of their own")
            cwd = tmp_path / "home"
            cwd.mkdir()
            (cwd / "keldra.bat").write_bytes(OLD_22)
            # The standard streams (and the picker's terminal) and the old file: no
            # descriptor is left for the new one.
            wrapper = ("prlimit", f"--nofile={HELD_AT_LOOK_UP[name] + 1}")
            message = "Too many files"
        before = set(os.listdir(cwd))
        out_file = tmp_path / "stdout"
        run = Run(cwd=cwd, library=library, wrapper=wrapper)
        status = finish(name, start(name, program(name), run, out_file))
        check_output(name, message, "1100:0021", status, out_file.read_bytes())
        assert (cwd / "keldra.bat").read_bytes() == OLD_22
        assert set(os.listdir(cwd)) == before


@contextlib.contextmanager
def refusing_output(how: str):
    """A standard output that refuses what is written to it: the full device, or a pipe
    whose reader went away before the start ("closed") or once it was asked to ("leaves":
    the yielded function closes it)."""
    if how == "full":
        with open("/dev/full", "wb") as full:
            yield full.fileno(), lambda: None
        return
    read_end, write_end = os.pipe()
    if how == "closed":
        os.close(read_end)
        read_end = None

    def leave():
        nonlocal read_end
        os.close(read_end)
        read_end = None

    try:
        yield write_end, leave
    finally:
        os.close(write_end)
        if read_end is not None:
            os.close(read_end)


# What each refusal is, in the report of the write it refused.
REFUSAL = {"full": "Disk full", "closed": "Device I/O error", "leaves": "Device I/O error"}


@pytest.mark.parametrize("how", ["full", "closed", "leaves"])
def test_the_picker_s_menu_text_that_standard_output_refuses_ends_it_with_the_report_on_standard_error(
        program, how, tmp_path):
    """Redirected, the menu's text is the picker's output: when standard output refuses it,
    the run ends through the error stop, and the report, which standard output would
    refuse too, goes to standard error (here the terminal). No batch file is written."""
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    with refusing_output(how) as (stdout, leave):
        run = PtyProgram(["env", "KELDRA=keldra.lib", str(program("tarnwick")), "t.bat"], tmp_path,
                         ANSWERS["legacy"], stdout=stdout)
        try:
            if how == "leaves":
                # The menu went out whole; the reader goes, and the Tab's marker is refused.
                run.wait_until("the menu's cursor", lambda: b"\x1b[?25h" in run.output)
                leave()
                run.type(KEYS["legacy"]["tab"])
            status = run.finish()
            modes_kept = stty_modes(run.tty) == run.modes_before
            shown = [row.rstrip() for row in run.screen.display]
        finally:
            run.close()
    assert status == 0
    text = report("tarnwick", REFUSAL[how], "2100:0030")
    assert run.output.count(text) == 1 and run.output.count(b" in module ") == 1
    assert text.strip().decode() in shown
    assert modes_kept
    assert not (tmp_path / "t.bat").exists()


@pytest.mark.parametrize("how", ["full", "closed"])
def test_the_runner_s_report_that_standard_output_refuses_goes_to_standard_error(program, how,
                                                                                tmp_path):
    """The runner's console lines are dropped when standard output refuses them, and its run
    goes on (test_brisola); a failure's report goes to standard error instead."""
    with refusing_output(how) as (stdout, _):
        proc = subprocess.run([str(program("brisola")), "big"], cwd=tmp_path,
                              env={"KELDRA": "missing.lib", "PATH": os.environ["PATH"]},
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              timeout=PATIENCE)
    assert (proc.returncode, proc.stderr) == (0, report("brisola", "File not found", "1100:0010"))
    assert not (tmp_path / "keldra.bat").exists()
