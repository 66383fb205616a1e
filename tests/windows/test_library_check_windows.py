"""`/check` and `--check` of both programs, and `brisola --list`, under wine: the findings
in the FILE:LINE: warning: form with CR LF line ends, the exit status, and a library that
cannot be read told with the programs' own message."""

import pytest

from conftest import wine_environment

LIBRARY = b"A;a;x;\r\nB;b;y;\nC;c;z;\r\nNOCMD;n;\r\nDUP;d;z;\r\ndup;e;w;\r\n"
CLEAN = b"HELLO;Say hello;echo Hello from DOS;\r\nINFO;DOS version and memory;ver;mem;\r\n"


@pytest.mark.parametrize("name", ["tarnwick", "brisola"])
@pytest.mark.parametrize("word", ["/check", "--check"])
def test_check_on_windows_names_each_pitfall_at_its_line(exe, wine, tmp_path, name, word):
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    (tmp_path / "clean.lib").write_bytes(CLEAN)
    done = wine(exe(name), word, cwd=tmp_path)
    assert done.returncode == 1
    lines = done.stdout.split(b"\r\n")
    assert lines[-1] == b"" and [line.split(b": warning: ")[0] for line in lines[:-1]] == [
        b"keldra.lib:2", b"keldra.lib:4", b"keldra.lib:6"]
    assert b"LF alone" in lines[0] and b"no command line" in lines[1] and b"given again" in lines[2]
    clean = wine(exe(name), word, "clean.lib", cwd=tmp_path)
    assert (clean.returncode, clean.stdout) == (0, b"")
    missing = wine(exe(name), word, cwd=tmp_path, env=wine_environment(KELDRA="none\\x.lib"))
    assert (missing.returncode, missing.stdout) == (2, b"none\\x.lib: error: Path not found\r\n")
    assert not (tmp_path / "keldra.bat").exists()


@pytest.mark.parametrize("word", ["/CHECK", "/list"])
def test_other_forms_are_module_names(exe, wine, tmp_path, word):
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    done = wine(exe("brisola"), word, cwd=tmp_path)
    assert done.returncode == 0 and done.stdout.startswith(b"Quorvane - Brisola\r\n")
    assert (tmp_path / "keldra.bat").read_bytes() == b"del keldra.bat\r\n"


def test_list_on_windows(exe, wine, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    done = wine(exe("brisola"), "--list", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (0, b"A\ta\r\nB\tb\r\nNOCMD\tn\r\nDUP\td\r\n")
