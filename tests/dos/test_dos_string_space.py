"""A library line longer than a DOS program's free store can hold ends in "Out of string
space" at the text memory's address for being full (1200:0002), in BRISOLA.COM and in
TARNWICK.EXE alike, whether the line is over the 32,767-byte text limit or not (the free
store runs out first); a line somewhat shorter is still read and written whole."""

import subprocess
import time

import pytest

from conftest import host_file
from terminal_matrix import Xvfb
from test_brisola_keys import at_the_start, start_dosbox

BANNER = b"Quorvane - Brisola\r\n"
DEL = b"del keldra.bat\r\n"
FIRST = b"A;a;echo a;\r\n"
# Line lengths: held by each program's free store, and past what it can hold. A text's
# room grows by doubling, so a line a little over a doubling is far past the store.
BRISOLA_HELD, BRISOLA_PAST = 3000, 4000
TARNWICK_HELD, TARNWICK_PAST = 15000, 16000
OVER_TEXT_LIMIT = 40000
# X keycodes of the Xvfb's default (evdev) keymap: the keypad's Down (Num Lock off).
KP_DOWN, TAB, ENTER = 88, 23, 36


def long_line(length: int) -> bytes:
    head = b"LONG;long one;echo "
    line = head + b"x" * (length - len(head) - 1) + b";"
    assert len(line) == length
    return line


def command_of(line: bytes) -> bytes:
    return line.split(b";")[2]


def report(program: str, address: str) -> bytes:
    padded = program.ljust(8)
    return f"\r\nOut of string space in module {padded} at address {address}\r\n".encode()


def run_brisola(dos_program, dosbox, tmp_path, library: bytes) -> bytes:
    case = tmp_path / "case"
    case.mkdir()
    (case / "keldra.lib").write_bytes(library)
    (case / "keldra.bat").write_bytes(b"untouched")
    out = tmp_path / "out"
    out.mkdir()
    dosbox({"c": case, "d": dos_program("BRISOLA.COM").parent, "e": out},
           ["D:\\BRISOLA.COM long > E:\\OUT.TXT"])
    return host_file(out, "OUT.TXT").read_bytes(), host_file(case, "keldra.bat").read_bytes()


@pytest.mark.parametrize("length", [BRISOLA_PAST, OVER_TEXT_LIMIT])
def test_brisola_past_its_free_store_is_out_of_string_space(dos_program, dosbox, tmp_path,
                                                            length):
    printed, batch = run_brisola(dos_program, dosbox, tmp_path,
                                 FIRST + long_line(length) + b"\r\n")
    assert printed == BANNER + report("BRISOLA", "1200:0002")
    assert batch == b"untouched"


def test_brisola_holds_a_line_below_its_limit(dos_program, dosbox, tmp_path):
    line = long_line(BRISOLA_HELD)
    printed, batch = run_brisola(dos_program, dosbox, tmp_path, FIRST + line + b"\r\n")
    assert printed == BANNER
    assert batch == command_of(line) + b"\r\n" + DEL


def linux_output(program, folder) -> bytes:
    """The Linux build's standard output in `folder`, run on a terminal of its own (script)
    with standard output redirected to a file."""
    subprocess.run(["script", "-qec", f"{program} > linux.txt", "/dev/null"], cwd=folder,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60, check=False)
    out = folder / "linux.txt"
    data = out.read_bytes()
    out.unlink()
    return data


# The library's bytes past what TARNWICK can hold: a long last line, one over the text
# limit, and a shorter one followed by a record, whose fields then need twice its room in
# the module table as it grows.
TARNWICK_PAST_CASES = [
    ("last-line", FIRST + long_line(TARNWICK_PAST) + b"\r\n"),
    ("over-the-text-limit", FIRST + long_line(OVER_TEXT_LIMIT) + b"\r\n"),
    ("followed-by-a-record", long_line(TARNWICK_HELD) + b"\r\n" + FIRST),
]


@pytest.mark.parametrize("name, library", TARNWICK_PAST_CASES,
                         ids=[c[0] for c in TARNWICK_PAST_CASES])
def test_tarnwick_past_its_free_store_is_out_of_string_space(dos_program, linux_program, dosbox,
                                                             tmp_path, name, library):
    case = tmp_path / "case"
    case.mkdir()
    # The Linux build stops while it reads the library too once a line passes the text
    # limit: the menu as it stood is the same, then its report.
    (case / "keldra.lib").write_bytes(FIRST + long_line(OVER_TEXT_LIMIT) + b"\r\n")
    linux = linux_output(linux_program("tarnwick"), case)
    assert linux.endswith(report("TARNWICK", "1200:0001"))
    (case / "keldra.lib").write_bytes(library)
    out = tmp_path / "out"
    out.mkdir()
    dosbox({"c": case, "d": dos_program("TARNWICK.EXE").parent, "e": out},
           ["D:\\TARNWICK.EXE > E:\\OUT.TXT"])
    expected = linux[: -len(report("TARNWICK", "1200:0001"))] + report("TARNWICK", "1200:0002")
    assert host_file(out, "OUT.TXT").read_bytes() == expected
    assert sorted(p.name for p in case.iterdir()) == ["keldra.lib"]


@pytest.fixture
def x():
    server = Xvfb()
    yield server
    server.close()


def test_tarnwick_holds_a_line_below_its_limit(dos_program, x, tmp_path):
    # Loaded into the menu as its second module, marked with Tab and written with Enter,
    # whole.
    line = long_line(TARNWICK_HELD)
    (tmp_path / "keldra.lib").write_bytes(FIRST + line + b"\r\n")
    out = tmp_path / "out"
    out.mkdir()
    proc = start_dosbox(x, tmp_path, {"c": tmp_path, "d": dos_program("TARNWICK.EXE").parent,
                                      "e": out},
                        ["echo start > E:\\START.TXT", "D:\\TARNWICK.EXE",
                         "echo done > E:\\DONE.TXT"])
    with at_the_start(x, proc, out):
        for key in (KP_DOWN, TAB, ENTER):
            x.xdotool("key", str(key))
            time.sleep(0.3)
    assert host_file(out, "DONE.TXT").read_bytes() == b"done\r\n"
    assert host_file(tmp_path, "KELDRA.BAT").read_bytes() == command_of(line) + b"\r\n"
