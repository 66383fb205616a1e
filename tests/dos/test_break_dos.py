"""Ctrl-Break in DOS, through BREAKER.COM (breaker.S): DOSBox 0.74 gives a program no
Ctrl-Break or Ctrl-C (its keyboard sends no Break, its DOS raises no int 23h), so the
test program does, resident, what the BIOS and MS-DOS do, while the next program waits in
its first read as on a slow drive. BRISOLA ends as the Linux build ends on a break in
its library read; the picker, whose run switches DOS's break checking off, goes on as a
PC's does, and a break is never reported to it."""

import os
import pathlib
import signal
import subprocess
import time

import pytest

from conftest import host_file
from dos_programs import press_keycode
from start_state import open_fifo_for_writing
from terminal_matrix import Xvfb
from test_brisola_keys import at_the_start, start_dosbox

HERE = pathlib.Path(__file__).resolve().parent
ENTER = 36
LIBRARY = b"OTHER;d;echo no;\r\nWANTED;d;echo yes;\r\n"
# Run by CALL: the breaker, the program, and its exit code (DOS's errorlevel) into a file.
# (DOSBox opens an IF's redirection before it tests the condition: GOTO keeps the two apart.)
RUN = (b"@echo off\r\nF:\\BREAKER.COM\r\n%s\r\n"
       b"if errorlevel 1 goto one\r\necho zero> E:\\STATUS.TXT\r\ngoto end\r\n"
       b":one\r\necho one> E:\\STATUS.TXT\r\n:end\r\n")


def breaker(folder: pathlib.Path) -> None:
    """Assembles breaker.S into `folder`/BREAKER.COM: a flat binary loaded at 100h."""
    obj = folder / "breaker.o"
    subprocess.run(["g++", "-m16", "-c", "-o", str(obj), str(HERE / "breaker.S")], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x100", "--oformat", "binary", "-e", "_start",
                    "-o", str(folder / "BREAKER.COM"), str(obj)], check=True)
    obj.unlink()


def dos_folders(tmp_path, program_line: bytes):
    case, out, tools = (tmp_path / name for name in ("case", "out", "tools"))
    for folder in (case, out, tools):
        folder.mkdir()
    breaker(tools)
    (tools / "RUN.BAT").write_bytes(RUN % program_line)
    return case, out, tools


def linux_break_output(brisola, folder: pathlib.Path) -> bytes:
    """The Linux build's standard output (a file) when a break comes while it waits in the
    read of its library (a FIFO with one line in it)."""
    fifo = folder / "fifo.lib"
    os.mkfifo(fifo)
    with open(folder / "linux.txt", "wb") as out:
        proc = subprocess.Popen([str(brisola), "wanted"], cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.PIPE,
                                env={"KELDRA": str(fifo), "PATH": os.environ["PATH"]})
        writer = open_fifo_for_writing(fifo)
        try:
            writer.write(LIBRARY.split(b"\r\n")[0] + b"\r\n")
            end = time.monotonic() + 30
            while "pipe" not in pathlib.Path(f"/proc/{proc.pid}/wchan").read_text():
                assert time.monotonic() < end, "brisola never waited in its read"
                time.sleep(0.05)
            proc.send_signal(signal.SIGINT)
            assert proc.wait(timeout=30) == 0
        finally:
            writer.close()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    fifo.unlink()
    data = (folder / "linux.txt").read_bytes()
    (folder / "linux.txt").unlink()
    assert os.listdir(folder) == [], "the Linux build wrote a batch file"
    return data


def test_a_break_in_brisola_s_library_read_ends_it_as_on_linux(dos_program, linux_program, dosbox,
                                                               tmp_path):
    linux = tmp_path / "linux"
    linux.mkdir()
    expected = linux_break_output(linux_program("brisola"), linux)
    assert expected.endswith(b"*Break*")
    (tmp_path / "dos").mkdir()
    case, out, tools = dos_folders(tmp_path / "dos", b"D:\\BRISOLA.COM wanted > E:\\OUT.TXT")
    (case / "KELDRA.LIB").write_bytes(LIBRARY)
    dosbox({"c": case, "d": dos_program("BRISOLA.COM").parent, "e": out, "f": tools},
           ["call F:\\RUN.BAT"])
    # The same words, no batch file, and exit code 0.
    assert host_file(out, "OUT.TXT").read_bytes() == expected
    assert sorted(p.name for p in case.iterdir()) == ["KELDRA.LIB"]
    assert host_file(out, "STATUS.TXT").read_bytes() == b"zero\r\n"


@pytest.fixture
def x():
    server = Xvfb()
    yield server
    server.close()


def test_a_break_in_the_picker_s_run_is_never_reported_to_it(dos_program, x, tmp_path):
    # Standard output redirected: the menu goes there, and nothing else with it.
    case, out, tools = dos_folders(tmp_path, b"D:\\TARNWICK.EXE > E:\\OUT.TXT")
    (case / "KELDRA.LIB").write_bytes(LIBRARY)
    proc = start_dosbox(x, tmp_path, {"c": case, "d": dos_program("TARNWICK.EXE").parent, "e": out,
                                      "f": tools},
                        ["echo start > E:\\START.TXT", "call F:\\RUN.BAT", "echo done > E:\\DONE.TXT"])
    with at_the_start(x, proc, out):
        # The read waits for the break (half a second); the menu then waits for Enter.
        press_keycode(x.display, ENTER)
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    printed = host_file(out, "OUT.TXT").read_bytes()
    assert b"Quorvane - Tarnwick" in printed and b"Break" not in printed
    # Enter with no mark: an empty batch file, the normal end's exit code.
    assert host_file(case, "KELDRA.BAT").read_bytes() == b""
    assert host_file(out, "STATUS.TXT").read_bytes() == b"zero\r\n"
