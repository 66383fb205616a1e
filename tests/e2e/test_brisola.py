"""End-to-end runs of brisola in temporary folders: console bytes and keldra.bat byte for byte."""

import os
import signal
import subprocess
import time

import pytest

from start_state import open_fifo_for_writing, write_fifo

# Every test once for each way the search passes lines (conftest.each_passer).
pytestmark = pytest.mark.usefixtures("each_passer")

BANNER = b"Quorvane - Brisola\r\n"
DEL = b"del keldra.bat\r\n"

LIBRARY = (
    b"BACKUP;Back up documents;echo Insert disk;pause;xcopy C:\\DOCS A:\\ /s;\r\n"
    b"Net;Network set-up;NET START;NET USE F: \\\\SERVER\\DATA;\r\n"
    b"SIX;Six lines;1;2;3;4;5;6;7;8;\r\n"
    b"ONLY;name and description;\r\n"
    b"BARE;\r\n"
    b"EMPTY;Empty commands;;;echo three;;\r\n"
    b"TAIL;Text after the last field;echo a;not written\r\n"
    b"BACK UP;blank in the name;echo never;\r\n"
    b"\xe4X;high letter;echo high;\r\n"
    b"DUP;first;echo first;\r\n"
    b"DUP;second;echo second;\r\n"
)


def stop_text(message: str, address: str) -> bytes:
    return f"\r\n{message} in module BRISOLA  at address {address}\r\n".encode()


def environment(**extra: str) -> dict:
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    env.update(extra)
    return env


@pytest.fixture
def run(program, tmp_path):
    """run(*words, library=..., env=..., stdin=...) runs brisola in tmp_path; returns stdout."""

    def go(*words, library=LIBRARY, env=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE):
        if library is not None:
            (tmp_path / "keldra.lib").write_bytes(library)
        done = subprocess.run(
            [str(program("brisola")), *words],
            cwd=tmp_path,
            env=env if env is not None else environment(),
            stdin=stdin,
            stdout=stdout,
            stderr=subprocess.PIPE,
            timeout=30,
        )
        assert done.returncode == 0
        assert done.stderr == b""
        return done.stdout

    return go


def batch(tmp_path) -> bytes:
    return (tmp_path / "keldra.bat").read_bytes()


@pytest.mark.parametrize("words", [(), ("",), ("", ""), ("   ",)])
def test_no_module_name_prints_the_message_and_touches_no_file(run, tmp_path, words):
    (tmp_path / "keldra.bat").write_bytes(b"keep me")
    # No library at all: it is never opened.
    assert run(*words, library=None) == BANNER + b"No module name to execute\r\n"
    assert batch(tmp_path) == b"keep me"


@pytest.mark.parametrize(
    "words, lines",
    [
        (("backup",), b"echo Insert disk\r\npause\r\nxcopy C:\\DOCS A:\\ /s\r\n"),
        (("BaCkUp", "ignored", "words"), b"echo Insert disk\r\npause\r\nxcopy C:\\DOCS A:\\ /s\r\n"),
        (("NET",), b"NET START\r\nNET USE F: \\\\SERVER\\DATA\r\n"),
        (("net",), b"NET START\r\nNET USE F: \\\\SERVER\\DATA\r\n"),
        (("six",), b"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"),
        (("only",), b""),
        (("bare",), b""),
        (("empty",), b"\r\n\r\necho three\r\n\r\n"),
        (("tail",), b"echo a\r\n"),
        (("back", "up"), b""),
        ((b"\xe4x",), b"echo high\r\n"),
        ((b"\xc4x",), b""),
        (("dup",), b"echo first\r\n"),
        (("nosuch",), b""),
    ],
)
def test_the_first_record_of_the_name_is_written(run, tmp_path, words, lines):
    assert run(*words) == BANNER
    assert batch(tmp_path) == lines + DEL


# 3 GiB is past what a 32-bit file offset holds; all but the first bytes are a hole.
@pytest.mark.parametrize("size", [5000, 3 << 30], ids=["5000-bytes", "3-GiB"])
def test_an_old_keldra_bat_is_replaced_whole(run, tmp_path, size):
    with open(tmp_path / "keldra.bat", "wb") as old:
        old.write(b"x" * 5000)
        old.truncate(size)
    assert run("nosuch") == BANNER
    assert (tmp_path / "keldra.bat").stat().st_size == len(DEL)
    assert batch(tmp_path) == DEL


def test_the_search_has_no_line_limit_and_skips_lines_without_fields(run, tmp_path):
    filler = b"".join(b"M%d;module %d;echo %d;\r\n" % (i, i, i) for i in range(40))
    library = b"\r\n\r\njust text\r\n" + filler + b"\r\nLAST;past line 34;echo found;\r\n"
    assert run("last", library=library) == BANNER
    assert batch(tmp_path) == b"echo found\r\n" + DEL


def test_the_library_is_not_read_past_the_match(run, tmp_path):
    # A line past the text limit after the match is never read, so it is no failure.
    library = b"DUP;first;echo first;\r\n" + b"y" * 40000 + b"\r\n"
    assert run("dup", library=library) == BANNER
    assert batch(tmp_path) == b"echo first\r\n" + DEL


@pytest.mark.parametrize(
    "library, lines",
    [
        (b"A;d;one;\nB;d;two;\n", b"one\r\n\nB\r\nd\r\ntwo\r\n"),  # LF alone ends no line
        (b"A;d;one;\rB;d;two;\r", b"one\r\n"),  # CR alone ends a line
        (b"A;d;o\x00n\x00e;\r\n", b"one\r\n"),  # 00h is dropped
        (b"A;d;on\x1ae;\r\n", b""),  # Ctrl-Z ends the data inside the line: "A;d;on" has two fields
        (b"A;d;l\n\rf;\r\n", b"l\n\rf\r\n"),  # LF CR belongs to the line
    ],
)
def test_library_bytes_reach_the_batch_file_by_the_line_rules(run, tmp_path, library, lines):
    assert run("a", library=library) == BANNER
    assert batch(tmp_path) == lines + DEL


def test_keldra_names_the_library_exactly_and_in_any_letter_case(run, tmp_path):
    (tmp_path / "Lib").mkdir()
    (tmp_path / "Lib" / "Modules.Lib").write_bytes(b"GO;d;echo go;\r\n")
    assert run("go", library=None, env=environment(KELDRA="LIB\\modules.lib")) == BANNER
    assert batch(tmp_path) == b"echo go\r\n" + DEL
    # An empty KELDRA is the default.
    assert run("backup", env=environment(KELDRA="")) == BANNER
    assert batch(tmp_path).startswith(b"echo Insert disk\r\n")


@pytest.mark.parametrize("lead", ["//", "\\\\", "/\\"])
def test_two_separators_first_are_the_root(run, tmp_path, lead):
    # Where "//" is the root, as here, a name that starts with two separators is no share.
    (tmp_path / "Lib").mkdir()
    (tmp_path / "Lib" / "modules.lib").write_bytes(b"GO;d;echo go;\r\n")
    keldra = lead + str(tmp_path / "Lib" / "modules.lib").lstrip("/")
    assert run("go", library=None, env=environment(KELDRA=keldra)) == BANNER
    assert batch(tmp_path) == b"echo go\r\n" + DEL


def test_the_keyboard_device_reads_the_library_from_standard_input(run, tmp_path):
    (tmp_path / "in.lib").write_bytes(b"K;d;echo from stdin;\r\n")
    with open(tmp_path / "in.lib", "rb") as stdin:
        assert run("k", library=None, env=environment(KELDRA="kybd:"), stdin=stdin) == BANNER
    assert batch(tmp_path) == b"echo from stdin\r\n" + DEL


def test_keldra_naming_keldra_bat_replaces_it_with_the_output(run, tmp_path):
    (tmp_path / "keldra.bat").write_bytes(b"SELF;d;echo self;\r\nother;x;\r\n")
    assert run("self", library=None, env=environment(KELDRA="keldra.bat")) == BANNER
    assert batch(tmp_path) == b"echo self\r\n" + DEL


@pytest.mark.parametrize(
    "keldra, prepare, output",
    [
        ("missing.lib", None, stop_text("File not found", "1100:0010")),
        ("nodir/keldra.lib", None, stop_text("Path not found", "1100:0002")),
        ("libdir", "dir", stop_text("Path/File access error", "1100:0010")),
        ("C:\\KELDRA.LIB", None, stop_text("Device unavailable", "1100:0001")),
        ("lib?.lib", None, stop_text("Bad file name", "1100:0001")),
        ("COM1:", None, stop_text("Device unavailable", "1100:0001")),
        ("long.lib", "long", stop_text("Out of string space", "1200:0001")),
    ],
)
def test_a_library_that_cannot_be_read_ends_in_the_error_stop(run, tmp_path, keldra, prepare, output):
    (tmp_path / "keldra.bat").write_bytes(b"untouched")
    if prepare == "dir":
        (tmp_path / keldra).mkdir()
    if prepare == "long":
        (tmp_path / keldra).write_bytes(b"A;d;x;\r\n" + b"z" * 32768 + b";\r\nWANTED;d;x;\r\n")
    assert run("wanted", library=None, env=environment(KELDRA=keldra)) == BANNER + output
    assert batch(tmp_path) == b"untouched"


def test_keldra_bat_a_directory_is_path_file_access_error(run, tmp_path):
    (tmp_path / "keldra.bat").mkdir()
    assert run("backup") == BANNER + stop_text("Path/File access error", "1100:0020")


def test_keldra_bat_on_a_full_device_is_disk_full(run, tmp_path):
    (tmp_path / "keldra.bat").symlink_to("/dev/full")
    assert run("backup") == BANNER + stop_text("Disk full", "1100:0022")


def test_a_write_to_a_full_device_leaves_the_library_untouched(run, tmp_path):
    # Reading stdin as the library, then writing to a full device: the library file is untouched.
    (tmp_path / "keldra.bat").symlink_to("/dev/full")
    library = b"BIG;d;" + b"echo %s;" % (b"x" * 700) + b"\r\n"
    assert run("big", library=library) == BANNER + stop_text("Disk full", "1100:0022")
    assert (tmp_path / "keldra.lib").read_bytes() == library


def test_a_console_that_takes_nothing_does_not_stop_the_run(run, tmp_path):
    with open("/dev/full", "wb") as full:
        assert run("backup", stdout=full) is None
    assert batch(tmp_path).endswith(b"xcopy C:\\DOCS A:\\ /s\r\n" + DEL)


@pytest.mark.parametrize("kind", ["plain", "fifo"])
def test_a_console_whose_reader_went_away_does_not_stop_the_run(program, tmp_path, kind):
    # Before its first wait (a plain library) and after it (a FIFO) alike.
    library = tmp_path / "keldra.lib"
    if kind == "plain":
        library.write_bytes(LIBRARY)
    else:
        os.mkfifo(library)
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        proc = subprocess.Popen([str(program("brisola")), "backup"], cwd=tmp_path,
                                env=environment(), stdin=subprocess.DEVNULL, stdout=write_end,
                                stderr=subprocess.PIPE)
    finally:
        os.close(write_end)
    if kind == "fifo":
        write_fifo(library, LIBRARY)
    _, err = proc.communicate(timeout=30)
    assert (proc.returncode, err) == (0, b"")
    assert batch(tmp_path).endswith(b"xcopy C:\\DOCS A:\\ /s\r\n" + DEL)


def start_on_fifo(program, tmp_path):
    """Starts brisola reading its library from a FIFO; returns the process and the writing end."""
    fifo = tmp_path / "huge.lib"
    os.mkfifo(fifo)
    proc = subprocess.Popen(
        [str(program("brisola")), "wanted"],
        cwd=tmp_path,
        env=environment(KELDRA="huge.lib"),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    writer = open_fifo_for_writing(fifo)
    writer.write(b"OTHER;d;echo no;\r\n" * 1000)
    return proc, writer


@pytest.mark.parametrize(
    "signo, output",
    [(signal.SIGINT, BANNER + b"*Break*"), (signal.SIGTERM, BANNER), (signal.SIGHUP, BANNER)],
)
def test_a_signal_while_reading_a_fifo_ends_the_run(program, tmp_path, signo, output):
    proc, writer = start_on_fifo(program, tmp_path)
    try:
        # Wait until brisola has taken what was written and blocks in its next read.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(f"/proc/{proc.pid}/wchan") as wchan:
                if "pipe" in wchan.read():
                    break
            time.sleep(0.01)
        time.sleep(0.1)
        proc.send_signal(signo)
        out, err = proc.communicate(timeout=10)
    finally:
        writer.close()
        proc.kill() if proc.poll() is None else None
    assert (out, err, proc.returncode) == (output, b"", 0)
    assert not (tmp_path / "keldra.bat").exists()


def test_on_a_terminal_the_error_stop_waits_for_one_key(program, tmp_path):
    pexpect = pytest.importorskip("pexpect")
    child = pexpect.spawn(str(program("brisola")), ["backup"], cwd=str(tmp_path), env=environment(), timeout=10)
    # The terminal itself turns each LF into CR LF, so only the texts are compared here.
    child.expect_exact(b"File not found in module BRISOLA  at address 1100:0010")
    child.expect_exact(b"Hit any key to return to system")
    child.send(b"a")  # typed during the pause: discarded
    time.sleep(1.0)
    assert child.isalive()
    child.send(b"x")
    child.expect_exact(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert not (tmp_path / "keldra.bat").exists()
