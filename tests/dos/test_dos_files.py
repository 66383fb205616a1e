"""BRISOLA.COM writes its batch file whole or not at all, in DOSBox, headless, on a floppy
image (a real FAT file system that fills up, made and read with mtools): a full disk
leaves the old keldra.bat as it was, or none where there was none, and no file of the
run's own beside it; a finished run replaces the old file whole."""

import os
import subprocess

import pytest

BANNER = b"Quorvane - Brisola\r\n"
DEL = b"del keldra.bat\r\n"
OLD = b"echo old\r\n" * 10
# Six command lines of some 400 bytes: the batch file takes five blocks of 512 bytes.
BIG = [b"echo line %d %s" % (i, b"x" * 400) for i in range(6)]
LIBRARY = b"BIG;big one;" + b";".join(BIG) + b";\r\nSMALL;small;echo small;\r\n"
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def stop_text(message: str, address: str) -> bytes:
    return f"\r\n{message} in module BRISOLA  at address {address}\r\n".encode()


def mtools(*args, image) -> bytes:
    done = subprocess.run([args[0], "-i", str(image), *args[1:]], env=MTOOLS,
                          capture_output=True, timeout=60, check=True)
    return done.stdout


def free_bytes(image) -> int:
    listing = mtools("mdir", "::", image=image).decode()
    line = next(line for line in listing.splitlines() if "bytes free" in line)
    return int("".join(c for c in line if c.isdigit()))


@pytest.fixture
def floppy(tmp_path):
    """floppy(files, free) is a 360 KB floppy image holding `files` (name: bytes, or name:
    (bytes, attribute letters for mattrib)) and a filler that leaves `free` bytes free
    (None: no filler)."""

    def make(files: dict, free=None):
        image = tmp_path / "floppy.img"
        mtools("mformat", "-C", "-f", "360", "::", image=image)
        for name, content in files.items():
            attributes = ""
            if isinstance(content, tuple):
                content, attributes = content
            source = tmp_path / name
            source.write_bytes(content)
            mtools("mcopy", str(source), "::" + name, image=image)
            source.unlink()
            if attributes:
                mtools("mattrib", *("+" + a for a in attributes), "::" + name, image=image)
        if free is not None:
            filler = tmp_path / "FILL.DAT"
            filler.write_bytes(b"\0" * (free_bytes(image) - free))
            mtools("mcopy", str(filler), "::FILL.DAT", image=image)
            filler.unlink()
            assert free_bytes(image) == free
        return image

    return make


@pytest.fixture
def run_on_floppy(dos_program, dosbox, tmp_path):
    """run_on_floppy(image, module) runs BRISOLA.COM in DOSBox with the image as drive A:,
    the current drive, and gives its standard output (kept on drive C:)."""

    def run(image, module: str) -> bytes:
        c = tmp_path / "c"
        c.mkdir(exist_ok=True)
        program = dos_program("BRISOLA.COM")
        (c / program.name).write_bytes(program.read_bytes())
        dosbox({"c": c}, [f"imgmount a {image} -t floppy", "a:",
                          f"C:\\BRISOLA.COM {module} > C:\\OUT.TXT"])
        return next(p for p in c.iterdir() if p.name.upper() == "OUT.TXT").read_bytes()

    return run


def files_of(image) -> dict:
    """The files of the image's root folder, by name, with their bytes."""
    names = mtools("mdir", "-a", "-b", "::", image=image).decode().split()
    found = {}
    for path in names:
        name = path.rsplit("/", 1)[-1]
        found[name] = mtools("mtype", "::" + name, image=image)
    return found


def without_filler(files: dict) -> dict:
    return {name: content for name, content in files.items() if name != "FILL.DAT"}


# name, the old keldra.bat (None: none), the bytes left free: with 1 KB clusters, 0 takes
# no block, 1024 takes two blocks before the disk is full.
FULL_DISKS = [
    ("old-file-first-block", OLD, 0),
    ("old-file-after-two-blocks", OLD, 1024),
    ("no-file-first-block", None, 0),
    ("no-file-after-two-blocks", None, 1024),
]


@pytest.mark.parametrize("name, old, free", FULL_DISKS, ids=[c[0] for c in FULL_DISKS])
def test_a_full_disk_leaves_the_old_batch_file_or_none(floppy, run_on_floppy, name, old, free):
    files = {"KELDRA.LIB": LIBRARY}
    if old is not None:
        files["KELDRA.BAT"] = old
    image = floppy(files, free)
    assert run_on_floppy(image, "big") == BANNER + stop_text("Disk full", "1100:0022")
    # Nothing of the run is left: the library, the old file if there was one, the filler.
    assert without_filler(files_of(image)) == files
    assert free_bytes(image) == free


def test_a_finished_run_replaces_the_old_file_whole(floppy, run_on_floppy):
    image = floppy({"KELDRA.LIB": LIBRARY, "KELDRA.BAT": OLD})
    assert run_on_floppy(image, "big") == BANNER
    assert files_of(image) == {"KELDRA.LIB": LIBRARY,
                               "KELDRA.BAT": b"".join(line + b"\r\n" for line in BIG) + DEL}


def test_a_file_left_under_the_temporary_name_is_not_touched(floppy, run_on_floppy):
    # What a crash between taking away the old name and giving the new one leaves.
    stray = b"echo stray\r\n"
    image = floppy({"KELDRA.LIB": LIBRARY, "KELDRA.BAT": OLD, "KELDRA.$$$": stray})
    assert run_on_floppy(image, "small") == BANNER
    assert files_of(image) == {"KELDRA.LIB": LIBRARY, "KELDRA.$$$": stray,
                               "KELDRA.BAT": b"echo small\r\n" + DEL}


def test_a_read_only_old_file_is_a_refused_access_and_stays(floppy, run_on_floppy):
    # As DOS refuses it, though DOSBox's FAT drive would let it be written.
    image = floppy({"KELDRA.LIB": LIBRARY, "KELDRA.BAT": (OLD, "r")})
    assert run_on_floppy(image, "small") == BANNER + stop_text("Path/File access error",
                                                               "1100:0020")
    assert files_of(image) == {"KELDRA.LIB": LIBRARY, "KELDRA.BAT": OLD}
