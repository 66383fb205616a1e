"""/? and --help in DOS, as on Windows, and --version: both programs answer in DOSBox before
any other step, with CR LF line ends and lines that fit the 80-column screen, writing no file.
The usage names what DOS has, and the section of the DOS zip's README.TXT that it points to
says the same."""

import re
import zipfile

import pytest

from conftest import ROOT, host_file
from test_dos_zip import make_zip

FIRST_LINES = {"TARNWICK.EXE": b"Usage: TARNWICK [BATCHFILE]", "BRISOLA.COM": b"Usage: BRISOLA NAME"}
VERSION = b"Quorvane " + (ROOT / "VERSION").read_bytes().strip() + b"\r\n"

# For each program: what its DOS usage must say, and what of it the README.TXT section that
# it points to says too.
DOS_USAGE = {
    "TARNWICK.EXE": ["SET TARNWICK_KEYS=any", "DOSBox window", "Num Lock", "keypad Enter", "Esc",
                     "IF ERRORLEVEL 1", "KELDRA.BAT"],
    "BRISOLA.COM": ["call keldra", "Ctrl-Break", "a to z in any case", "SET KELDRA=", "KELDRA.BAT"],
}
SECTION_HOLDS = {
    "TARNWICK.EXE": ["SET TARNWICK_KEYS=any", "Num Lock", "keypad Enter", "Esc", "IF ERRORLEVEL 1"],
    "BRISOLA.COM": ["call keldra", "brisola"],
}
# What DOS or the DOS zip lacks: manual pages, signals, terminals, Windows' own words.
NOT_IN_DOS = ["manual page", "(1)", "(5)", "SIGTERM", "terminal", "console window", "README.txt",
              "cmd", "Ctrl+"]


def answers(dosbox, dos_program, tmp_path, program, words):
    """What `program` prints for each of `words` in DOSBox, with a library that is not there
    (it is never looked for) and a batch file beside it that must stay as it is."""
    case = tmp_path / "case"
    case.mkdir()
    (case / "KELDRA.BAT").write_bytes(b"keep me")
    out = tmp_path / "out"
    out.mkdir()
    commands = ["set KELDRA=C:\\NONE\\X.LIB"]
    commands += [f"D:\\{program} {word} > E:\\ANSWER{i}.TXT" for i, word in enumerate(words)]
    dosbox({"c": case, "d": dos_program(program).parent, "e": out}, commands)
    assert sorted(p.name for p in case.iterdir()) == ["KELDRA.BAT"]
    assert (case / "KELDRA.BAT").read_bytes() == b"keep me"
    return [host_file(out, f"ANSWER{i}.TXT").read_bytes() for i in range(len(words))]


def readme_section(readme: str, title: str) -> str:
    """The text of README.TXT's section `title`: from its underlined heading to the next."""
    lines = readme.splitlines()
    assert title in lines, f"{title!r} is no line of README.TXT"
    start = lines.index(title)
    assert set(lines[start + 1]) == {"-"}, f"{title!r} is no heading of README.TXT"
    end = start + 2
    while end + 1 < len(lines) and not (lines[end + 1] and set(lines[end + 1]) == {"-"}):
        end += 1
    return "\n".join(lines[start + 2:end])


@pytest.mark.parametrize("program", ["TARNWICK.EXE", "BRISOLA.COM"])
def test_slash_question_and_help_answer_with_the_dos_usage(dosbox, dos_program, tmp_path, program):
    usage, help_answer, version = answers(dosbox, dos_program, tmp_path, program,
                                          ["/?", "--help", "--version"])
    assert help_answer == usage
    assert version == VERSION
    assert usage.startswith(FIRST_LINES[program] + b"\r\n") and usage.endswith(b"\r\n")
    assert usage.count(b"\n") == usage.count(b"\r\n") > 10
    # Each line one row of the screen: 80 characters would wrap and leave a blank row.
    lines = usage.decode("ascii").split("\r\n")[:-1]
    assert max(len(line) for line in lines) <= 79, [line for line in lines if len(line) > 79]
    # The forms it offers are the ones DOS answers: no check, no list.
    forms = lines[:2]
    assert forms[1].split() == [program.split(".")[0], "/?", "|", "--help", "|", "--version"]
    assert not any(word in usage.decode() for word in ["--check", "/check", "--list"])
    flat = " ".join(usage.decode().split())
    for text in NOT_IN_DOS:
        assert not re.search(r"(?<!\w)" + re.escape(text) + r"(?!\w)", flat), text
    for text in DOS_USAGE[program]:
        assert text in flat, text
    # The section of the zip's README.TXT that it points to is there and says the same.
    with zipfile.ZipFile(make_zip(tmp_path)) as z:
        readme = z.read("QUORVANE/README.TXT").decode("ascii")
    pointed = re.search(r'See README\.TXT, "([^"]+)"', flat)
    assert pointed, usage
    section = " ".join(readme_section(readme, pointed.group(1)).split())
    for text in SECTION_HOLDS[program]:
        assert text.lower() in section.lower(), (pointed.group(1), text)


@pytest.mark.parametrize("word", ["/?x", "/H", "-?", "/help", "--HELP", "/Version"])
def test_any_other_form_is_a_module_name(dosbox, dos_program, tmp_path, word):
    case = tmp_path / "case"
    case.mkdir()
    (case / "KELDRA.LIB").write_bytes(b"HELP;the module;echo help;\r\n")
    out = tmp_path / "out"
    out.mkdir()
    dosbox({"c": case, "d": dos_program("BRISOLA.COM").parent, "e": out},
           [f"D:\\BRISOLA.COM {word} > E:\\OUT.TXT"])
    assert host_file(out, "OUT.TXT").read_bytes() == b"Quorvane - Brisola\r\n"
    assert host_file(case, "KELDRA.BAT").read_bytes() == b"del keldra.bat\r\n"
