"""TARNWICK.EXE in DOSBox, headless, with standard output redirected to a file: its error
stops print what the Linux build prints on the same library with its standard output
redirected, byte for byte: the menu as it stood, then the report with its message and
address."""

import subprocess

import pytest

from conftest import host_file

ERROR_STOPS = [
    # name, the library's bytes (None: no library; "folder": a folder), the report's line
    ("missing-library", None, b"File not found in module TARNWICK at address 1100:0010\r\n"),
    # A folder of the library's name: the opening is refused.
    ("library-folder", "folder", b"Path/File access error in module TARNWICK at address 1100:0010\r\n"),
]


def linux_output(program, folder) -> bytes:
    """The Linux build's standard output in `folder`, run on a terminal of its own (script)
    as a user runs it, with standard output redirected to a file."""
    subprocess.run(["script", "-qec", f"{program} > linux.txt", "/dev/null"], cwd=folder,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60, check=False)
    out = folder / "linux.txt"
    data = out.read_bytes()
    out.unlink()
    return data


@pytest.mark.parametrize("name, library, report", ERROR_STOPS, ids=[c[0] for c in ERROR_STOPS])
def test_an_error_stop_prints_what_the_linux_build_prints(dos_program, linux_program, dosbox,
                                                          tmp_path, name, library, report):
    case = tmp_path / "case"
    case.mkdir()
    if library == "folder":
        (case / "keldra.lib").mkdir()
    elif library is not None:
        (case / "keldra.lib").write_bytes(library)
    expected = linux_output(linux_program("tarnwick"), case)
    assert expected.endswith(b"\r\n") and b" in module TARNWICK at address " in expected
    if report is not None:
        assert expected.endswith(b"\r\n\r\n" + report)
    out = tmp_path / "out"
    out.mkdir()
    dosbox({"c": case, "d": dos_program("TARNWICK.EXE").parent, "e": out},
           ["D:\\TARNWICK.EXE > E:\\OUT.TXT"])
    assert host_file(out, "OUT.TXT").read_bytes() == expected
    # Nothing was written beside the library.
    assert sorted(p.name for p in case.iterdir()) == (["keldra.lib"] if library else [])
