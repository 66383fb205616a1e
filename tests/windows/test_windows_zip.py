"""The Windows download that `make windows-zip` writes: its files, their line ends and sums,
and the quick start of its README.txt run under wine from the unpacked folder: the picker
on wine's console writing start.bat, cmd running it, and a calling batch file with brisola."""

import hashlib
import pathlib
import re
import shutil
import subprocess

import pytest

from built_programs import ROOT
from conftest import build_dir
from console_harness import ConsoleRun

VERSION = (ROOT / "VERSION").read_text().strip()
NAME = f"quorvane-{VERSION}-win64"
FILES = ["LICENSE.txt", "README.txt", "SHA256SUMS", "brisola.exe", "keldra.lib", "tarnwick.exe"]


def crlf(data: bytes) -> bytes:
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def windows_path(path: pathlib.Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory) -> pathlib.Path:
    archive = build_dir() / f"{NAME}.zip"
    if not archive.is_file():
        pytest.fail(f"{archive} is not made; run make windows-zip")
    top = tmp_path_factory.mktemp("download")
    listing = subprocess.run(["unzip", "-Z1", str(archive)], capture_output=True, text=True, check=True)
    assert sorted(listing.stdout.split()) == sorted([f"{NAME}/"] + [f"{NAME}/{f}" for f in FILES])
    subprocess.run(["unzip", "-q", str(archive), "-d", str(top)], check=True)
    return top / NAME


def test_the_zip_holds_the_programs_and_the_texts_with_cr_lf(unpacked):
    assert sorted(p.name for p in unpacked.iterdir()) == FILES
    for text, source in (("README.txt", ROOT / "doc/windows-readme.txt"), ("keldra.lib", ROOT / "examples/keldra.lib"),
                         ("LICENSE.txt", ROOT / "LICENSE")):
        data = (unpacked / text).read_bytes()
        assert data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"), text
        assert b"\r\r" not in data and data == crlf(source.read_bytes()), text
    readme = (unpacked / "README.txt").read_text()
    for needed in ("set KELDRA=%CD%\\keldra.lib", "tarnwick start.bat", "call start.bat", "brisola %1",
                   "call keldra", "Drive letters are real", "DOSBox"):
        assert needed in readme, needed
    assert all(len(line) <= 80 for line in readme.splitlines())
    for program in ("tarnwick.exe", "brisola.exe"):
        data = (unpacked / program).read_bytes()
        assert data[:2] == b"MZ"
        assert len(data) < (build_dir() / program).stat().st_size, "the download's programs are stripped"


def test_sha256sums_names_every_other_file_with_its_sum(unpacked):
    lines = (unpacked / "SHA256SUMS").read_text().splitlines()
    sums = dict(reversed(line.split("  ", 1)) for line in lines)
    assert sorted(sums) == sorted(set(FILES) - {"SHA256SUMS"})
    for name, digest in sums.items():
        assert hashlib.sha256((unpacked / name).read_bytes()).hexdigest() == digest, name
    check = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=unpacked, capture_output=True)
    assert check.returncode == 0, check.stdout + check.stderr


def readme_block(after: str) -> list:
    """The indented lines of README.txt that follow the line ending with `after`."""
    lines = (ROOT / "doc/windows-readme.txt").read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.endswith(after)) + 1
    while not lines[start].strip():
        start += 1
    block = []
    while start < len(lines) and lines[start].startswith("    "):
        block.append(lines[start].strip())
        start += 1
    return block


def test_the_quick_start_runs_in_cmd_from_the_unpacked_folder(unpacked, exe, wine, monkeypatch, tmp_path):
    unpacked = pathlib.Path(shutil.copytree(unpacked, tmp_path / NAME))
    setting, picker_line = readme_block("and type:")
    assert setting == "set KELDRA=%CD%\\keldra.lib" and picker_line == "tarnwick start.bat"
    # The picker on wine's own console: the keys of the README, Tab, keypad 2 (Num Lock
    # off), Tab, Enter.
    monkeypatch.setenv("KELDRA", setting.split("=", 1)[1].replace("%CD%", windows_path(unpacked)))
    run = ConsoleRun(lambda name: unpacked / f"{name}.exe" if name == "tarnwick" else exe(name), unpacked)
    run.start(*picker_line.split()[1:])
    run.wait_cursor(2, 3)
    for key in ("tab", "down", "tab", "enter"):
        run.press(key)
    run.command("wait_exit")
    assert "exit 0" in run.run()
    assert (unpacked / "start.bat").read_bytes() == b"echo Hello from Quorvane\r\nver\r\n"
    assert readme_block("Run it:") == ["call start.bat"]

    calling = readme_block("as run.bat (in Notepad):")
    assert calling == ["@echo off", "brisola %1", "call keldra"]
    (unpacked / "run.bat").write_bytes(b"".join(line.encode() + b"\r\n" for line in calling))
    # What the user types in cmd, as one batch file.
    (unpacked / "typed.bat").write_bytes(b"@echo off\r\n" + setting.encode() + b"\r\n"
                                         b"call start.bat\r\ncall run hello\r\ncall run env\r\n")
    done = wine("cmd", "/c", "typed.bat", cwd=unpacked)
    assert (done.returncode, done.stderr) == (0, b"")
    out = done.stdout.decode("latin-1")
    lines = [line for line in out.split("\r\n") if line.strip()]
    assert lines[0] == "Hello from Quorvane"
    assert re.search(r"Windows|Wine|Version", lines[1], re.I), lines[1]
    at = lines.index("Quorvane - Brisola")
    assert lines[at + 1] == "Hello from Quorvane"
    assert lines[at + 2] == "Quorvane - Brisola"
    assert f"KELDRA={windows_path(unpacked)}\\keldra.lib" in lines[at + 3:]
    assert not (unpacked / "keldra.bat").exists(), "keldra.bat deleted itself"
