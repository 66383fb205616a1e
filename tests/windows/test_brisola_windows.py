"""brisola.exe under wine, where Windows differs from Linux: drive letters, the ANSI code page,
and the batch file run by cmd."""

import os
import pathlib
import shutil
import uuid

import pytest

from conftest import wine_environment

BANNER = b"Quorvane - Brisola\r\n"
DEL = b"del keldra.bat\r\n"


def stop_text(message: str, address: str) -> bytes:
    return f"\r\n{message} in module BRISOLA  at address {address}\r\n".encode()


def windows_path(path: pathlib.Path, separator: str = "\\") -> str:
    """The path as wine's drive Z: (the Unix root) names it."""
    return "Z:" + str(path).replace("/", separator)


def missing_drive() -> str:
    drives = pathlib.Path(os.environ["WINEPREFIX"]) / "dosdevices"
    present = {entry.name[0].upper() for entry in drives.iterdir() if entry.name.endswith(":")}
    return next(letter for letter in "QRSTUVWXY" if letter not in present)


@pytest.fixture
def brisola(exe, wine, tmp_path):
    def go(*words, env=None, cwd=tmp_path):
        done = wine(exe("brisola"), *words, cwd=cwd, env=env)
        assert (done.returncode, done.stderr) == (0, b"")
        return done.stdout

    return go


def test_a_drive_that_does_not_exist_is_device_unavailable(brisola, tmp_path):
    letter = missing_drive()
    for name in (f"{letter}:\\keldra.lib", f"{letter}:keldra.lib", f"{letter.lower()}:/x/y.lib"):
        out = brisola("any", env=wine_environment(KELDRA=name))
        assert out == BANNER + stop_text("Device unavailable", "1100:0001"), name
    assert not (tmp_path / "keldra.bat").exists()


@pytest.mark.parametrize(
    "name",
    [
        lambda tmp: windows_path(tmp / "Lib" / "modules.lib"),
        lambda tmp: windows_path(tmp / "Lib" / "modules.lib", "/"),
        lambda tmp: windows_path(tmp / "Lib" / "." / ".." / "Lib" / "MODULES.LIB"),
        lambda tmp: "z:Lib\\modules.lib",  # drive Z:'s current folder is the current folder
        lambda tmp: "\\" + str(tmp / "Lib" / "modules.lib")[1:].replace("/", "\\"),  # root of Z:
    ],
    ids=["backslashes", "slashes", "dots-and-case", "drive-relative", "root-of-the-drive"],
)
def test_library_names_with_drives_and_both_separators(brisola, tmp_path, name):
    (tmp_path / "Lib").mkdir()
    (tmp_path / "Lib" / "modules.lib").write_bytes(b"GO;d;echo go;\r\n")
    assert brisola("go", env=wine_environment(KELDRA=name(tmp_path))) == BANNER
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo go\r\n" + DEL


def test_a_library_on_drive_c(brisola, tmp_path):
    folder = pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c" / f"keldra-{uuid.uuid4().hex[:12]}"
    folder.mkdir()
    try:
        (folder / "keldra.lib").write_bytes(b"C;d;echo on c;\r\n")
        out = brisola("c", env=wine_environment(KELDRA=f"C:\\{folder.name}\\KELDRA.LIB"))
    finally:
        shutil.rmtree(folder)
    assert out == BANNER
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo on c\r\n" + DEL


def test_a_folder_that_is_a_file_is_path_not_found(brisola, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(b"A;d;x;\r\n")
    out = brisola("a", env=wine_environment(KELDRA="keldra.lib\\inner.lib"))
    assert out == BANNER + stop_text("Path not found", "1100:0002")


def test_a_letter_above_127_is_the_ansi_code_page(brisola, tmp_path):
    # The library holds E4h, the ANSI code page's a-umlaut; the command line's "ä" becomes it.
    (tmp_path / "keldra.lib").write_bytes(b"\xe4X;high letter;echo high;\r\n")
    assert brisola("äx", env=wine_environment(LC_ALL="C.UTF-8")) == BANNER
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo high\r\n" + DEL


def test_cmd_runs_the_batch_file_which_then_deletes_itself(brisola, wine, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(
        b"MAKE;Make two files;echo first>one.txt;mkdir sub;echo second>sub\\two.txt;\r\n"
    )
    assert brisola("make") == BANNER
    done = wine("cmd", "/c", "keldra.bat", cwd=tmp_path)
    assert done.returncode == 0
    assert (tmp_path / "one.txt").read_bytes() == b"first\r\n"
    assert (tmp_path / "sub" / "two.txt").read_bytes() == b"second\r\n"
    assert not (tmp_path / "keldra.bat").exists()


@pytest.fixture
def shares(tmp_path):
    """Drive C: as the current drive, with a folder C:\\SERVER\\share\\ on it, and
    serve(server, folder) that makes wine serve `folder` as \\\\server\\share. Yields
    (server, work folder on C:, serve)."""
    prefix = pathlib.Path(os.environ["WINEPREFIX"])
    server = f"keldra-{uuid.uuid4().hex[:12]}"
    # A folder on drive C: with the server's name: what a share's name must never read.
    decoy = prefix / "drive_c" / server
    work = prefix / "drive_c" / f"{server}-work"
    (decoy / "share").mkdir(parents=True)
    work.mkdir()
    (decoy / "share" / "keldra.lib").write_bytes(b"N;d;echo drive c;\r\n")
    # Wine serves \\server\share from dosdevices/unc/server/share.
    unc = prefix / "dosdevices" / "unc" / server

    def serve(folder: pathlib.Path) -> None:
        unc.mkdir(parents=True)
        (unc / "share").symlink_to(folder)

    try:
        yield server, work, serve
    finally:
        shutil.rmtree(decoy)
        shutil.rmtree(work)
        if unc.is_dir():
            shutil.rmtree(unc)


@pytest.mark.parametrize("form", ["\\\\{}\\share\\keldra.lib", "//{}/share/KELDRA.LIB"])
def test_a_library_on_a_share_is_read_from_the_share(brisola, shares, tmp_path, form):
    server, work, serve = shares
    (tmp_path / "keldra.lib").write_bytes(b"N;d;echo share;\r\n")
    serve(tmp_path)
    assert brisola("n", cwd=work, env=wine_environment(KELDRA=form.format(server))) == BANNER
    assert (work / "keldra.bat").read_bytes() == b"echo share\r\n" + DEL


@pytest.mark.parametrize(
    "name, output",
    [
        ("\\\\{}\\share\\keldra.lib", stop_text("Path not found", "1100:0002")),
        ("\\\\{}\\share\\lib\\keldra.lib", stop_text("Path not found", "1100:0002")),
        ("\\\\{}", stop_text("Bad file name", "1100:0001")),
        ("\\\\{}\\\\share\\keldra.lib", stop_text("Bad file name", "1100:0001")),
    ],
    ids=["not-served", "not-served-folder", "no-share", "empty-share"],
)
def test_a_share_that_cannot_be_served_is_an_error_never_another_file(
    brisola, shares, name, output
):
    server, work, _ = shares
    (work / "keldra.bat").write_bytes(b"untouched")
    assert brisola("n", cwd=work, env=wine_environment(KELDRA=name.format(server))) == BANNER + output
    assert (work / "keldra.bat").read_bytes() == b"untouched"
