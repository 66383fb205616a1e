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
    for program in ["BRISOLA.COM", "TARNWICK.EXE"]:
        (build / program).write_bytes((dos_build() / program).read_bytes())
    subprocess.run([str(ROOT / "tools" / "dos-zip"), str(build), "quorvane-0.09-dos"],
                   check=True, stdout=subprocess.DEVNULL)
    return build / "quorvane-0.09-dos.zip"


def test_the_zip_holds_the_program_and_texts_with_dos_names_and_line_ends(dos_program, tmp_path):
    with zipfile.ZipFile(make_zip(tmp_path)) as z:
        names = z.namelist()
        assert names == ["QUORVANE/BRISOLA.COM", "QUORVANE/KELDRA.LIB", "QUORVANE/LICENSE.TXT",
                         "QUORVANE/README.TXT", "QUORVANE/TARNWICK.EXE"]
        for name in names:
            assert re.fullmatch(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9]{1,3})?", name.split("/")[1]), name
        assert z.read("QUORVANE/BRISOLA.COM") == dos_program("BRISOLA.COM").read_bytes()
        assert z.read("QUORVANE/TARNWICK.EXE") == dos_program("TARNWICK.EXE").read_bytes()
        for text in names[1:-1]:
            data = z.read(text)
            assert data.count(b"\n") == data.count(b"\r\n") > 10, text
        assert z.read("QUORVANE/KELDRA.LIB").replace(b"\r\n", b"\n") == \
            (ROOT / "examples" / "keldra.lib").read_bytes().replace(b"\r\n", b"\n")
        readme = z.read("QUORVANE/README.TXT").decode("ascii")
        assert "a 386 or later, with DOS 3.3 or later" in readme


def test_the_zip_is_the_same_each_time(tmp_path):
    first = make_zip(tmp_path).read_bytes()
    assert make_zip(tmp_path).read_bytes() == first


# The README's DOSBox-only quick start, word for word.
README_LINES = [
    "mkdir -p ~/dos && unzip -j -o build-dos/quorvane-0.09-dos.zip -d ~/dos",
    r"printf '@echo off\r\nbrisola %%1\r\ncall keldra\r\n' > ~/dos/run.bat",
]
README_DOSBOX = 'dosbox -c "mount c ~/dos" -c "c:"'


def test_the_readme_s_dosbox_quick_start_runs_as_written(dosbox, tmp_path):
    lines = (ROOT / "README.md").read_text().splitlines()
    for line in [*README_LINES, README_DOSBOX]:
        assert line in lines, line
    # A checkout of its own with the zip made, and a home of its own.
    checkout = tmp_path / "checkout"
    (checkout / "build-dos").mkdir(parents=True)
    zipped = make_zip(tmp_path)
    (checkout / "build-dos" / zipped.name).write_bytes(zipped.read_bytes())
    home = tmp_path / "home"
    home.mkdir()
    for line in README_LINES:
        subprocess.run(["sh", "-c", line], cwd=checkout, env={"HOME": str(home), "PATH": "/usr/bin:/bin"},
                       check=True, stdout=subprocess.DEVNULL)
    assert (home / "dos" / "run.bat").read_bytes() == b"@echo off\r\nbrisola %1\r\ncall keldra\r\n"
    # In DOSBox, on ~/dos as C:, "run hello" as the README says.
    out = tmp_path / "out"
    out.mkdir()
    dosbox({"c": home / "dos", "e": out}, ["command /c run hello > E:\\OUT.TXT"])
    assert host_file(out, "OUT.TXT").read_bytes() == b"Quorvane - Brisola\r\nHello from Quorvane\r\n"
