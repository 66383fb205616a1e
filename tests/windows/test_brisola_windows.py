"""brisola.exe under wine, where Windows differs from Linux: drive letters, the ANSI code page,
and the batch file run by cmd."""

import contextlib
import os
import pathlib
import shutil
import subprocess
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


LONG_LIBRARY = b"BIG;d;" + b"".join(bytes([ord("A") + k]) * 700 + b";" for k in range(6)) + b"\r\n"
LONG_BATCH = b"".join(bytes([ord("A") + k]) * 700 + b"\r\n" for k in range(6)) + DEL


@pytest.mark.parametrize("links", [1, 2], ids=["one-name", "two-hard-links"])
def test_an_old_keldra_bat_is_replaced_whole_unless_it_has_other_links(brisola, tmp_path, links):
    old = tmp_path / "keldra.bat"
    old.write_bytes(b"old\r\n")
    if links == 2:
        os.link(old, tmp_path / "other.bat")
    before = old.stat().st_ino
    (tmp_path / "keldra.lib").write_bytes(LONG_LIBRARY)
    assert brisola("big") == BANNER
    assert old.read_bytes() == LONG_BATCH
    names = {"keldra.bat", "keldra.lib"} | ({"other.bat"} if links == 2 else set())
    assert set(os.listdir(tmp_path)) == names, "no temporary file is left"
    if links == 1:
        assert old.stat().st_ino != before, "replaced by the temporary file"
    else:
        assert (tmp_path / "other.bat").samefile(old), "the links stay one file"


def test_a_symbolic_link_stays_and_the_file_it_leads_to_is_replaced(brisola, tmp_path):
    (tmp_path / "real").mkdir()
    (tmp_path / "work").mkdir()
    (tmp_path / "real" / "target.bat").write_bytes(b"old\r\n")
    (tmp_path / "work" / "keldra.bat").symlink_to("../real/target.bat")
    (tmp_path / "work" / "keldra.lib").write_bytes(LONG_LIBRARY)
    assert brisola("big", cwd=tmp_path / "work") == BANNER
    assert os.readlink(tmp_path / "work" / "keldra.bat") == "../real/target.bat"
    assert (tmp_path / "real" / "target.bat").read_bytes() == LONG_BATCH
    assert os.listdir(tmp_path / "real") == ["target.bat"]


@contextlib.contextmanager
def small_tmpfs(tmp_path: pathlib.Path):
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root (the tests run as root in CI)")
    mnt = tmp_path / "small"
    mnt.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k,nr_inodes=16", "keldra-full",
                           str(mnt)], capture_output=True, text=True)
    if done.returncode != 0:
        pytest.skip(f"no tmpfs here: {done.stderr.strip()}")
    try:
        yield mnt
    finally:
        subprocess.run(["umount", "-l", str(mnt)], capture_output=True)


@pytest.mark.parametrize("before", ["new", "old", "two-links"])
def test_a_full_disk_leaves_the_old_file_nothing_or_whole_lines(brisola, tmp_path, before):
    """A tmpfs of one page: the temporary file takes "Disk full", and the old batch file
    stays as it was (or none is there); a file of two links is written in place and cut
    back to its last whole line."""
    (tmp_path / "keldra.lib").write_bytes(LONG_LIBRARY)
    with small_tmpfs(tmp_path) as mnt:
        if before != "new":
            (mnt / "keldra.bat").write_bytes(b"old\r\n")
        if before == "two-links":
            os.link(mnt / "keldra.bat", mnt / "link.bat")
        env = wine_environment(KELDRA=windows_path(tmp_path / "keldra.lib"))
        assert brisola("big", env=env, cwd=mnt) == BANNER + stop_text("Disk full", "1100:0022")
        names = set(os.listdir(mnt))
        if before == "new":
            assert names == set()
        elif before == "old":
            assert names == {"keldra.bat"}
            assert (mnt / "keldra.bat").read_bytes() == b"old\r\n"
        else:
            assert names == {"keldra.bat", "link.bat"}
            kept = (mnt / "keldra.bat").read_bytes()
            assert kept == LONG_BATCH[: 5 * 702], "five whole lines of 700 bytes fit in 4096"
            assert (mnt / "link.bat").read_bytes() == kept
