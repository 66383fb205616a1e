"""/? on Windows, as cmd's own commands answer it, and --help and --version as on Linux:
both programs answer before any other step, with CR LF line ends, writing no file."""

import os

import pytest

from conftest import wine_environment

BANNER = b"Quorvane - Brisola\r\n"


@pytest.mark.parametrize("name, first_line", [("tarnwick", b"Usage: tarnwick [BATCHFILE]"),
                                              ("brisola", b"Usage: brisola NAME")])
def test_slash_question_and_help_answer_with_the_usage(exe, wine, tmp_path, name, first_line):
    (tmp_path / "keldra.bat").write_bytes(b"keep me")
    # A library that is not there: it is never looked for.
    env = wine_environment(KELDRA="Z:\\none\\x.lib")
    answers = []
    for word in ("/?", "--help"):
        done = wine(exe(name), word, cwd=tmp_path, env=env)
        assert (done.returncode, done.stderr) == (0, b"")
        answers.append(done.stdout)
    assert answers[0] == answers[1]
    usage = answers[0]
    assert usage.startswith(first_line + b"\r\n") and usage.endswith(b"\r\n")
    assert usage.count(b"\n") == usage.count(b"\r\n") > 5
    assert b"/?" in usage and b"KELDRA" in usage
    version = wine(exe(name), "--version", cwd=tmp_path, env=env)
    assert version.stdout == b"Quorvane 0.09\r\n"
    assert sorted(os.listdir(tmp_path)) == ["keldra.bat"]
    assert (tmp_path / "keldra.bat").read_bytes() == b"keep me"


@pytest.mark.parametrize("word", ["/?x", "/H", "-?", "/help", "--HELP", "/Version"])
def test_any_other_form_is_a_module_name(exe, wine, tmp_path, word):
    (tmp_path / "keldra.lib").write_bytes(b"HELP;the module;echo help;\r\n")
    done = wine(exe("brisola"), word, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (0, BANNER)
    assert (tmp_path / "keldra.bat").read_bytes() == b"del keldra.bat\r\n"
