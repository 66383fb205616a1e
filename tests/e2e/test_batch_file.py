"""The batch file of both programs is whole or not there: runs at the same moment in one
folder, kills and crashes at any write (strace injects the signal), readers during the
writes, writers in place that take turns, links that stay links, another user's links in a
sticky folder, and the old file's owner, group and permission bits."""

import contextlib
import dataclasses
import grp
import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import tempfile

import pytest

from start_state import open_fifo_for_writing
from conftest import launcher, sanitized_build
from test_faults import LIBRARY, PROGRAMS, Run, fault_fs, finish, need_root, small_tmpfs, start

# Two modules of six lines of 4500 bytes: each batch file takes 53 blocks of 512.
LONG = {name: [bytes([letter]) * 4500 for letter in range(ord(first), ord(first) + 6)]
        for name, first in (("ONE", "A"), ("TWO", "N"))}
PAIR_LIBRARY = b"".join(name.encode() + b";d;" + b"".join(line + b";" for line in lines) + b"\r\n"
                        for name, lines in LONG.items())
PAIR_BATCH = {name: b"".join(line + b"\r\n" for line in lines) + b"del keldra.bat\r\n"
              for name, lines in LONG.items()}


def paired_runs(brisola: str, work: pathlib.Path, fifos: list, times: int) -> list:
    """`times` times two brisola runs in `work` of the two modules at the same moment, each
    reading its library from a FIFO of its own, both FIFOs ended together so that the two
    runs write at once; the pairs whose batch file is neither module whole."""
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    wrong = []
    for pair in range(times):
        runs = [subprocess.Popen([brisola, word], cwd=work, env={**env, "KELDRA": str(fifo)},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
                for word, fifo in zip(("one", "two"), fifos)]
        ends = [open_fifo_for_writing(fifo) for fifo in fifos]
        for end in ends:
            end.write(PAIR_LIBRARY)
        for end in ends:
            end.close()
        for run in runs:
            _, err = run.communicate(timeout=30)
            assert run.returncode == 0 and err == b""
        batch = (work / "keldra.bat").read_bytes()
        if batch not in PAIR_BATCH.values():
            nuls = batch.count(b"\0")
            wrong.append(f"pair {pair}: {len(batch)} bytes, {nuls} NULs")
    return wrong


def test_paired_runs_in_one_folder_leave_one_whole_module(program, tmp_path):
    """500 times two brisola runs of different modules at the same moment: the batch file
    is one module or the other, whole, every time, and no temporary file is left. Each run
    reads its library from a FIFO of its own, and both FIFOs end together, so that the two
    runs write at once."""
    brisola = str(program("brisola"))
    work = tmp_path / "work"
    work.mkdir()
    fifos = [tmp_path / "one.lib", tmp_path / "two.lib"]
    for fifo in fifos:
        os.mkfifo(fifo)
    assert paired_runs(brisola, work, fifos, 500) == []
    assert os.listdir(work) == ["keldra.bat"]


def run_program(program, name: str, cwd: pathlib.Path, tmp_path: pathlib.Path) -> None:
    library = tmp_path / "keldra.lib"
    library.write_bytes(LIBRARY)
    out = tmp_path / "stdout"
    assert finish(name, start(name, program(name), Run(cwd=cwd, library=library), out)) == 0
    if name == "brisola":
        assert out.read_bytes() == b"Quorvane - Brisola\r\n"


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
def test_a_symbolic_link_stays_and_the_file_it_leads_to_is_replaced(program, name, tmp_path):
    (tmp_path / "real").mkdir()
    (tmp_path / "work").mkdir()
    (tmp_path / "real" / "target.bat").write_bytes(b"old\r\n")
    (tmp_path / "work" / "keldra.bat").symlink_to("../real/target.bat")
    run_program(program, name, tmp_path / "work", tmp_path)
    assert os.readlink(tmp_path / "work" / "keldra.bat") == "../real/target.bat"
    assert (tmp_path / "real" / "target.bat").read_bytes() == PROGRAMS[name][1]
    assert os.listdir(tmp_path / "work") == ["keldra.bat"]
    assert os.listdir(tmp_path / "real") == ["target.bat"]


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
def test_hard_links_stay_one_file(program, name, tmp_path):
    (tmp_path / "work").mkdir()
    (tmp_path / "work" / "keldra.bat").write_bytes(b"old\r\n")
    os.link(tmp_path / "work" / "keldra.bat", tmp_path / "other.bat")
    run_program(program, name, tmp_path / "work", tmp_path)
    assert (tmp_path / "other.bat").samefile(tmp_path / "work" / "keldra.bat")
    assert (tmp_path / "other.bat").read_bytes() == PROGRAMS[name][1]
    assert os.listdir(tmp_path / "work") == ["keldra.bat"]


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("mode", [0o640, 0o604, 0o2775])
def test_the_new_file_keeps_the_old_ones_permission_bits_and_owner(program, name, mode, tmp_path):
    need_root("giving the old file another owner")
    nobody = pwd.getpwnam("nobody")
    (tmp_path / "work").mkdir()
    old = tmp_path / "work" / "keldra.bat"
    old.write_bytes(b"old\r\n")
    os.chown(old, nobody.pw_uid, nobody.pw_gid)
    old.chmod(mode)
    before = old.stat()
    run_program(program, name, tmp_path / "work", tmp_path)
    after = old.stat()
    assert old.read_bytes() == PROGRAMS[name][1]
    assert after.st_ino != before.st_ino, "replaced, not written in place"
    assert (after.st_mode, after.st_uid, after.st_gid) == (before.st_mode, nobody.pw_uid,
                                                           nobody.pw_gid)


# ---------------------------------------------------------------------------------------
# Whole or absent: kills, readers, writers in place, links of another user, owners and modes.

# A module of six lines of 4,000 bytes: its batch file is 24 KB, 48 blocks of 512 and a part.
BIG_LINES = [bytes([ord("a") + k]) * 3996 + b"\\tmp" for k in range(6)]
BIG_LIBRARY = b"BIG;Big;" + b"".join(line + b";" for line in BIG_LINES) + b"\r\n"
BIG_BATCH = b"".join(line + b"\r\n" for line in BIG_LINES) + b"del keldra.bat\r\n"


def need_strace() -> None:
    if launcher():
        pytest.skip("under a launcher strace would count the launcher's own writes")
    if sanitized_build():
        pytest.skip("the sanitizers catch the fault signals themselves and make writes of "
                    "their own, which the count of writes would meet")
    if shutil.which("strace") is None:
        pytest.fail("strace is missing: run tools/bootstrap check")


def brisola_under_strace(brisola: str, cwd: pathlib.Path, library: pathlib.Path, signame: str,
                         when: int) -> int:
    """Runs `brisola big` with `signame` sent to it at its `when`-th write; its status."""
    argv = ["strace", "-o", "/dev/null", "-qq", "-e", "trace=write",
            "-e", f"inject=write:signal={signame}:when={when}", brisola, "big"]
    run = subprocess.run(["prlimit", "--core=0", *argv], cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30,
                         env={**os.environ, "KELDRA": str(library)})
    return run.returncode


def kill_at_each_write(brisola: str, cwd: pathlib.Path, library: pathlib.Path, signame: str,
                       before: bytes | None) -> int:
    """Sends `signame` at each write of a run in turn, until a run writes its batch file
    (the signal came after its last write, or never): after every earlier one the batch
    file is the old one (or none) and no other file is there."""
    for when in range(1, 200):
        if before is not None:
            (cwd / "keldra.bat").write_bytes(before)
        status = brisola_under_strace(brisola, cwd, library, signame, when)
        entries = sorted(os.listdir(cwd))
        if "keldra.bat" in entries and (cwd / "keldra.bat").read_bytes() == BIG_BATCH:
            assert status == 0
            assert entries == ["keldra.bat"]
            return when
        expected = [] if before is None else ["keldra.bat"]
        assert entries == expected, f"{signame} at write {when}: {entries}"
        if before is not None:
            assert (cwd / "keldra.bat").read_bytes() == before, f"{signame} at write {when}"
    raise AssertionError("brisola never ended by itself")


@pytest.mark.parametrize("before", [None, b"old\r\n"], ids=["new", "old"])
@pytest.mark.parametrize("signame", ["KILL", "QUIT", "SEGV", "ABRT", "BUS"])
def test_a_signal_at_any_write_leaves_the_old_batch_file_or_none(program, signame, before,
                                                                 tmp_path):
    """A kill, a crash or Ctrl-\\ at any of the 50 writes of a 24 KB module: a new batch
    file is not there at all, never a part of it, and an old one is as it was."""
    need_strace()
    library = tmp_path / "keldra.lib"
    library.write_bytes(BIG_LIBRARY)
    work = tmp_path / "work"
    work.mkdir()
    writes = kill_at_each_write(str(program("brisola")), work, library, signame, before)
    assert writes > 48, "the banner and the 49 blocks are written one by one"


@pytest.mark.parametrize("signame", ["QUIT", "SEGV", "ABRT", "BUS", "TERM", "INT"])
def test_a_fatal_signal_removes_the_temporary_file_where_files_have_no_unnamed_form(
        program, signame, tmp_path):
    """A FUSE file system has no unnamed files: the batch file is written under a temporary
    name. A fatal signal that can be caught removes it before the program ends as the
    signal would; the old file stays."""
    need_strace()
    library = tmp_path / "keldra.lib"
    library.write_bytes(BIG_LIBRARY)
    with fault_fs(tmp_path) as (mnt, _):
        for before in (None, b"old\r\n"):
            # Through the mount, whose cache of names would miss a change below it.
            for child in mnt.iterdir():
                child.unlink()
            kill_at_each_write(str(program("brisola")), mnt, library, signame, before)


@pytest.mark.parametrize("signame", ["KILL", "QUIT"])
def test_a_signal_at_any_write_of_the_picker_leaves_no_part_of_its_new_batch_file(program, signame,
                                                                               tmp_path):
    """The picker killed, or ended by SIGQUIT, at each of its writes in turn (the terminal's
    and the batch file's): its new batch file is there whole or not at all."""
    need_strace()
    library = tmp_path / "keldra.lib"
    library.write_bytes(b"BIG;Big;" + b"".join(line + b";" for line in BIG_LINES[:5]) + b"\r\n")
    whole = b"".join(line + b"\r\n" for line in BIG_LINES[:5])
    work = tmp_path / "work"
    work.mkdir()
    for when in range(1, 300):
        wrapper = ("prlimit", "--core=0", "strace", "-o", "/dev/null", "-qq", "-e", "trace=write",
                   "-e", f"inject=write:signal={signame}:when={when}")
        run = Run(cwd=work, library=library, wrapper=wrapper)
        finish("tarnwick", start("tarnwick", program("tarnwick"), run, tmp_path / "stdout"))
        entries = os.listdir(work)
        if entries == ["keldra.bat"] and (work / "keldra.bat").read_bytes() == whole:
            assert when > 40, "the batch file's 40 blocks were written one by one"
            return
        assert entries == [], f"{signame} at write {when}: {entries}"
    raise AssertionError("the picker never wrote its batch file")


def test_a_reader_never_meets_a_new_batch_file_in_part(program, tmp_path):
    """While 300 runs each write a new 24 KB batch file, a reader opens and reads it over
    and over: it finds no file or the whole file, never a part."""
    brisola = str(program("brisola"))
    library = tmp_path / "keldra.lib"
    library.write_bytes(BIG_LIBRARY)
    work = tmp_path / "work"
    work.mkdir()
    stop = tmp_path / "stop"
    reader = subprocess.Popen([sys.executable, "-c", READER, str(work / "keldra.bat"), str(stop),
                               str(len(BIG_BATCH))], stdout=subprocess.PIPE, text=True)
    try:
        for _ in range(300):
            subprocess.run([brisola, "big"], cwd=work, env={**os.environ, "KELDRA": str(library)},
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
            (work / "keldra.bat").unlink()
    finally:
        stop.touch()
        out, _ = reader.communicate(timeout=30)
    whole, parts = (int(n) for n in out.split())
    assert parts == 0, f"{parts} reads met a part of the file ({whole} met it whole)"
    assert whole > 0, "the reader met the file at least once"


# Reads the file at argv[1] until argv[2] exists; prints the reads that met it whole and
# those that met fewer bytes than argv[3].
READER = r"""
import os, sys
path, stop, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
whole = parts = 0
while not os.path.exists(stop):
    for _ in range(200):
        try:
            fd = os.open(path, os.O_RDONLY)
        except FileNotFoundError:
            continue
        data = b""
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            data += chunk
        os.close(fd)
        if len(data) == size:
            whole += 1
        else:
            parts += 1
print(whole, parts)
"""


def test_paired_writers_in_place_take_turns(program, tmp_path):
    """300 times two runs write a batch file of two hard links (written in place) at the same
    moment: one waits for the other, and the file is one module whole every time."""
    brisola = str(program("brisola"))
    work = tmp_path / "work"
    work.mkdir()
    (work / "keldra.bat").write_bytes(b"old\r\n")
    os.link(work / "keldra.bat", tmp_path / "other.bat")
    fifos = [tmp_path / "one.lib", tmp_path / "two.lib"]
    for fifo in fifos:
        os.mkfifo(fifo)
    assert paired_runs(brisola, work, fifos, 300) == []
    assert (tmp_path / "other.bat").samefile(work / "keldra.bat")


def sticky_folder(stack) -> pathlib.Path:
    """A world-writable folder with the sticky bit, as /tmp is, owned by root."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="keldra-sticky-"))
    stack.callback(shutil.rmtree, folder, ignore_errors=True)
    folder.chmod(0o1777)
    return folder


# Who owns the sticky folder and the link in it, and whether root follows the link.
STICKY_LINKS = [
    ("nobody's-link-in-root's-folder", "root", "nobody", False),
    ("root's-own-link", "root", "root", True),
    ("the-folder-owner's-link", "nobody", "nobody", True),
]


@pytest.mark.parametrize("dangling", [False, True], ids=["to-a-file", "dangling"])
@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("case, folder_owner, link_owner, followed", STICKY_LINKS,
                         ids=[c[0] for c in STICKY_LINKS])
def test_another_user_s_link_in_a_sticky_folder_is_not_followed(program, name, case,
                                                                folder_owner, link_owner,
                                                                followed, dangling, tmp_path):
    """In a sticky world-writable folder root follows a link only when it is its own or the
    folder owner's, as the kernel's protected_symlinks would: another user's link to a file
    that only root may read, or to no file, ends the run with "Path/File access error", and
    nothing is created or changed."""
    need_root("files of another user")
    nobody = pwd.getpwnam("nobody")
    ids = {"root": (0, 0), "nobody": (nobody.pw_uid, nobody.pw_gid)}
    with contextlib.ExitStack() as stack:
        folder = sticky_folder(stack)
        os.chown(folder, *ids[folder_owner])
        private = tmp_path / "private"
        private.mkdir(mode=0o700)
        secret = private / "secret.conf"
        if not dangling:
            secret.write_bytes(b"password=kept\n")
            secret.chmod(0o600)
        (folder / "keldra.bat").symlink_to(secret)
        os.lchown(folder / "keldra.bat", *ids[link_owner])
        library = tmp_path / "keldra.lib"
        library.write_bytes(LIBRARY)
        out = tmp_path / "stdout"
        status = finish(name, start(name, program(name), Run(cwd=folder, library=library), out))
        assert status == 0
        assert os.readlink(folder / "keldra.bat") == str(secret)
        assert sorted(os.listdir(folder)) == ["keldra.bat"]
        if followed:
            assert secret.read_bytes() == PROGRAMS[name][1]
            return
        text = f"\r\nPath/File access error in module {PROGRAMS[name][0]} at address 1100:0020\r\n"
        assert out.read_bytes().endswith(text.encode())
        if dangling:
            assert not secret.exists()
        else:
            assert secret.read_bytes() == b"password=kept\n"


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
def test_another_user_s_link_as_the_library_in_a_sticky_folder_is_not_followed(program, name,
                                                                              tmp_path):
    need_root("files of another user")
    nobody = pwd.getpwnam("nobody")
    with contextlib.ExitStack() as stack:
        folder = sticky_folder(stack)
        real = tmp_path / "real.lib"
        real.write_bytes(LIBRARY)
        (folder / "keldra.lib").symlink_to(real)
        os.lchown(folder / "keldra.lib", nobody.pw_uid, nobody.pw_gid)
        work = tmp_path / "work"
        work.mkdir()
        out = tmp_path / "stdout"
        status = finish(name, start(name, program(name),
                                    Run(cwd=work, library=folder / "keldra.lib"), out))
        assert status == 0
        text = f"\r\nPath/File access error in module {PROGRAMS[name][0]} at address 1100:0010\r\n"
        assert out.read_bytes().endswith(text.encode())
        assert os.listdir(work) == []


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
def test_a_link_that_leads_nowhere_on_a_full_disk_leaves_no_file(program, name, tmp_path):
    """keldra.bat is a link to a missing file on a full tmpfs: the file it leads to is
    written apart from its name, "Disk full" ends the run, and no file is there after it."""
    with contextlib.ExitStack() as stack:
        full = stack.enter_context(small_tmpfs(tmp_path))
        with contextlib.suppress(OSError), open(full / "filler", "wb", buffering=0) as f:
            while True:
                f.write(b"x" * 512)
        work = tmp_path / "work"
        work.mkdir()
        (work / "keldra.bat").symlink_to(full / "target.bat")
        library = tmp_path / "keldra.lib"
        library.write_bytes(LIBRARY)
        out = tmp_path / "stdout"
        status = finish(name, start(name, program(name), Run(cwd=work, library=library), out))
        assert status == 0
        text = f"\r\nDisk full in module {PROGRAMS[name][0]} at address 1100:0022\r\n"
        assert out.read_bytes().endswith(text.encode())
        assert sorted(os.listdir(full)) == ["filler"]
        assert os.path.islink(work / "keldra.bat")


def as_nobody(run: Run, groups=()) -> Run:
    extra = ("--groups=" + ",".join(groups),) if groups else ("--clear-groups",)
    return dataclasses.replace(run, prefix=("setpriv", "--reuid=nobody", "--regid=nogroup",
                                            *extra))


# Who runs, the old file's owner, group and mode, and whether it is replaced (a new inode)
# or written in place because the new file could not have that owner or group.
OWNERS = [
    # An ordinary user's own set-user-ID and set-group-ID files keep those bits.
    ("nobody", "nobody", "nogroup", 0o4755, True),
    ("nobody", "nobody", "nogroup", 0o2755, True),
    ("nobody", "nobody", "nogroup", 0o6775, True),
    ("nobody", "nobody", "nogroup", 0o640, True),
    # Its own file of a group it is not in, and another user's file it may write.
    ("nobody", "nobody", "root", 0o664, False),
    ("nobody", "root", "root", 0o666, False),
    ("nobody", "root", "nogroup", 0o664, False),
    # Root gives the new file any owner and group.
    ("root", "nobody", "nogroup", 0o6755, True),
    ("root", "nobody", "root", 0o604, True),
    ("root", "root", "root", 0o4700, True),
]


@pytest.mark.parametrize("name", ["brisola", "tarnwick"])
@pytest.mark.parametrize("runner, owner, group, mode, replaced", OWNERS,
                         ids=[f"{r}-rewrites-{o}:{g}-{m:o}" for r, o, g, m, _ in OWNERS])
def test_owner_group_and_mode_are_kept_or_the_file_is_written_in_place(program, name, runner,
                                                                      owner, group, mode,
                                                                      replaced, tmp_path):
    need_root("files of other owners")
    uid = {"root": 0, "nobody": pwd.getpwnam("nobody").pw_uid}[owner]
    gid = {"root": 0, "nogroup": grp.getgrnam("nogroup").gr_gid}[group]
    with contextlib.ExitStack() as stack:
        top = pathlib.Path(tempfile.mkdtemp(prefix="keldra-owners-"))
        stack.callback(shutil.rmtree, top, ignore_errors=True)
        top.chmod(0o755)
        work = top / "work"
        work.mkdir()
        work.chmod(0o777)
        library = top / "keldra.lib"
        library.write_bytes(LIBRARY)
        library.chmod(0o644)
        old = work / "keldra.bat"
        old.write_bytes(b"old\r\n")
        os.chown(old, uid, gid)
        old.chmod(mode)
        before = old.stat()
        out = top / "stdout"
        out.touch()
        out.chmod(0o666)
        run = Run(cwd=work, library=library)
        if runner == "nobody":
            run = as_nobody(run)
        status = finish(name, start(name, program(name), run, out))
        assert status == 0
        assert b" in module " not in out.read_bytes()
        after = old.stat()
        assert old.read_bytes() == PROGRAMS[name][1]
        assert (after.st_ino != before.st_ino) == replaced
        assert (oct(after.st_mode), after.st_uid, after.st_gid) == (oct(before.st_mode), uid, gid)
        assert os.listdir(work) == ["keldra.bat"]
