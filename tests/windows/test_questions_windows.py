"""/? on Windows, as cmd's own commands answer it, and --help and --version as on Linux:
both programs answer before any other step, with CR LF line ends, writing no file."""

import os
import pathlib
import re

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


README_TXT = pathlib.Path(__file__).resolve().parents[2] / "doc" / "windows-readme.txt"


def readme_section(title: str) -> str:
    """The text of README.txt's section `title`: from its underlined heading to the next."""
    lines = README_TXT.read_text().splitlines()
    start = lines.index(title)
    assert set(lines[start + 1]) == {"-"}, f"{title!r} is no heading of README.txt"
    end = start + 2
    while end + 1 < len(lines) and not (lines[end + 1] and set(lines[end + 1]) == {"-"}):
        end += 1
    return "\n".join(lines[start + 2:end])


# For each program: what its Windows usage must say, and what of it the README.txt section
# that it points to says too.
WINDOWS_USAGE = {
    "tarnwick": ["set TARNWICK_KEYS=any", "close the console window", "Num Lock",
                 "keypad Enter"],
    "brisola": ["call keldra", "Ctrl+Break", "a to z in any case"],
}
SECTION_HOLDS = {
    "tarnwick": ["set TARNWICK_KEYS=any", "close the console window", "Num Lock",
                 "keypad Enter"],
    "brisola": ["call keldra", "brisola"],
}


@pytest.mark.parametrize("name", ["tarnwick", "brisola"])
def test_the_windows_usage_names_what_windows_has_and_points_to_readme_txt(exe, wine, tmp_path,
                                                                           name):
    usage = wine(exe(name), "/?", cwd=tmp_path).stdout.decode()
    flat = " ".join(usage.split())
    # Nothing that the zip or Windows lacks: no manual pages, signals or terminals.
    for missing in ["manual page", "(1)", "(5)", "SIGTERM", "terminal"]:
        assert missing not in usage, missing
    # The setting as cmd takes it, never without its "set".
    assert flat.count("TARNWICK_KEYS=any") == flat.count("set TARNWICK_KEYS=any")
    for text in WINDOWS_USAGE[name]:
        assert text in flat, text
    # The section it points to is there and says the same.
    pointed = re.search(r'See README\.txt, "([^"]+)"', flat)
    assert pointed, usage
    section = " ".join(readme_section(pointed.group(1)).split())
    for text in SECTION_HOLDS[name]:
        assert text.lower() in section.lower(), (pointed.group(1), text)
