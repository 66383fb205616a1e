"""The batch file of both programs is whole or not there: runs at the same moment in one
folder, links that stay links, and the old file's permission bits and owner."""

import os
import pathlib
import pwd
import subprocess

import pytest

from start_state import open_fifo_for_writing
from test_faults import LIBRARY, PROGRAMS, Run, finish, need_root, start

# Two modules of six lines of 4500 bytes: each batch file takes 53 blocks of 512.
LONG = {name: [bytes([letter]) * 4500 for letter in range(ord(first), ord(first) + 6)]
        for name, first in (("ONE", "A"), ("TWO", "N"))}
PAIR_LIBRARY = b"".join(name.encode() + b";d;" + b"".join(line + b";" for line in lines) + b"\r\n"
                        for name, lines in LONG.items())
PAIR_BATCH = {name: b"".join(line + b"\r\n" for line in lines) + b"del keldra.bat\r\n"
              for name, lines in LONG.items()}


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
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    wrong = []
    for pair in range(500):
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
    assert wrong == []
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
