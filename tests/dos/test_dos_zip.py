"""The DOS download, quorvane-0.09-dos.zip: 8.3 names, texts in CR LF, the built program, the
same bytes each time it is made from the same tree, and a quick start that works from it
inside DOSBox as README.TXT tells it."""

import re
import subprocess
import zipfile

from conftest import ROOT, dos_build, host_file


def make_zip(folder):
    """Makes the zip in a build folder of its own under `folder` (tests run side by side),
    from the DOS build's program, and returns its path."""
    build = folder / f"build{len(list(folder.iterdir()))}"
    build.mkdir()
    (build / "BRISOLA.COM").write_bytes((dos_build() / "BRISOLA.COM").read_bytes())
    subprocess.run([str(ROOT / "tools" / "dos-zip"), str(build), "quorvane-0.09-dos"],
                   check=True, stdout=subprocess.DEVNULL)
    return build / "quorvane-0.09-dos.zip"


def test_the_zip_holds_the_program_and_texts_with_dos_names_and_line_ends(dos_program, tmp_path):
    with zipfile.ZipFile(make_zip(tmp_path)) as z:
        names = z.namelist()
        assert names == ["QUORVANE/BRISOLA.COM", "QUORVANE/KELDRA.LIB", "QUORVANE/LICENSE.TXT",
                         "QUORVANE/README.TXT"]
        for name in names:
            assert re.fullmatch(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9]{1,3})?", name.split("/")[1]), name
        assert z.read("QUORVANE/BRISOLA.COM") == dos_program("BRISOLA.COM").read_bytes()
        for text in names[1:]:
            data = z.read(text)
            assert data.count(b"\n") == data.count(b"\r\n") > 10, text
        assert z.read("QUORVANE/KELDRA.LIB").replace(b"\r\n", b"\n") == \
            (ROOT / "examples" / "keldra.lib").read_bytes().replace(b"\r\n", b"\n")
        readme = z.read("QUORVANE/README.TXT").decode("ascii")
        assert "a 386 or later, with DOS 3.3 or later" in readme


def test_the_zip_is_the_same_each_time(tmp_path):
    first = make_zip(tmp_path).read_bytes()
    assert make_zip(tmp_path).read_bytes() == first


def test_the_readme_s_quick_start_works_from_the_unpacked_files(dosbox, tmp_path):
    c = tmp_path / "c"
    c.mkdir()
    with zipfile.ZipFile(make_zip(tmp_path)) as z:
        for name in z.namelist():
            (c / name.split("/")[1]).write_bytes(z.read(name))
    (c / "RUN.BAT").write_bytes(b"@echo off\r\nbrisola %1\r\ncall keldra\r\n")
    out = tmp_path / "out"
    out.mkdir()
    dosbox({"c": c, "e": out}, ["command /c run hello > E:\\OUT.TXT"])
    printed = host_file(out, "OUT.TXT").read_bytes()
    assert printed == b"Quorvane - Brisola\r\nHello from Quorvane\r\n"
    assert not [p for p in c.iterdir() if p.name.upper() == "KELDRA.BAT"]
