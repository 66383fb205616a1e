"""--help and --version: both programs answer them before any other step, with status 0,
on standard output, writing no file; an argument that is not exactly one of these forms is
a file or module name as before."""

import os
import subprocess

import pytest

from built_programs import ROOT

PACKAGE_VERSION = (ROOT / "VERSION").read_text().strip()
BANNER = b"Quorvane - Brisola\r\n"
LIBRARY = b"HELP;the module HELP;echo help module;\r\n"

# What each program's usage must tell a newcomer.
USAGE_HOLDS = {
    "tarnwick": ["Usage: tarnwick [BATCHFILE]", "keldra.bat", "Tab", "Enter", "keypad arrows",
                 "SIGTERM", "TARNWICK_KEYS=any", "KELDRA", "keldra.lib", "tarnwick(1)"],
    "brisola": ["Usage: brisola NAME", "del keldra.bat", "No module name to execute", "KELDRA",
                "keldra.lib", "brisola(1)"],
}


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    env.update(extra)
    return env


def ask(program, folder, *words, env=None):
    # No controlling terminal: a picker that went on to its menu would find none.
    done = subprocess.run([str(program), *words], cwd=folder, env=env or environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                          start_new_session=True)
    assert done.returncode == 0
    assert done.stderr == b""
    return done.stdout


@pytest.mark.parametrize("name", ["tarnwick", "brisola"])
def test_help_and_version_answer_before_any_other_step_and_write_nothing(program, tmp_path, name):
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    (tmp_path / "keldra.bat").write_bytes(b"keep me")
    before = sorted(os.listdir(tmp_path))
    # No terminal for the picker and a library that does not exist: neither is looked at.
    missing = environment(KELDRA=str(tmp_path / "none" / "x.lib"))

    usage = ask(program(name), tmp_path, "--help", env=missing).decode()
    assert usage.endswith("\n") and "\r" not in usage
    for text in USAGE_HOLDS[name]:
        assert text in usage, text
    assert all(len(line) <= 80 for line in usage.splitlines())
    assert "\x1b" not in usage and "Quorvane - Brisola" not in usage

    assert ask(program(name), tmp_path, "--version", env=missing) == f"Quorvane {PACKAGE_VERSION}\n".encode()
    # Words after the first change nothing, as for a name.
    assert ask(program(name), tmp_path, "--version", "--help", "x").startswith(b"Quorvane ")
    assert ask(program(name), tmp_path, "--help", "BATCH.BAT").decode() == usage

    assert sorted(os.listdir(tmp_path)) == before
    assert (tmp_path / "keldra.bat").read_bytes() == b"keep me"


def test_help_to_a_closed_standard_output_still_ends_with_status_0(program, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    for name in ("tarnwick", "brisola"):
        done = subprocess.run(f"exec {program(name)} --help >&-", shell=True, cwd=tmp_path,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                              start_new_session=True)
        assert (done.returncode, done.stderr) == (0, b"")
        assert os.listdir(tmp_path) == ["keldra.lib"], "no batch file"


# Every argument that is not exactly one of the forms is a module name for brisola: it
# prints its banner and writes keldra.bat (the del line alone, as no module has the name).
NEAR_FORMS = ["--HELP", "--Help", "-help", "-h", "--help=1", " --help", "--help ", "--versio",
              "--version2", "-V", "/?", "/h", "-?", "version"]


@pytest.mark.parametrize("word", NEAR_FORMS)
def test_brisola_takes_any_other_form_as_a_module_name(program, tmp_path, word):
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    assert ask(program("brisola"), tmp_path, word) == BANNER
    assert (tmp_path / "keldra.bat").read_bytes() == b"del keldra.bat\r\n"


def test_brisola_help_in_the_second_word_is_a_word_like_any_other(program, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(LIBRARY)
    assert ask(program("brisola"), tmp_path, "help", "--help") == BANNER
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo help module\r\ndel keldra.bat\r\n"


def test_tarnwick_help_in_a_terminal_shows_the_text_and_leaves_the_terminal_as_it_was(picker):
    p = picker("legacy", ("--help",), ready=False)
    assert p.finish() == 0
    text = p.output.replace(b"\r\n", b"\n").decode()
    assert text.startswith("Usage: tarnwick [BATCHFILE]\n")
    # Not even the keyboard query: the terminal was never taken over.
    assert b"\x1b" not in p.output
    assert p.modes_restored()


@pytest.mark.parametrize("word, batch", [("--Help", "--help"), ("-h", "-h"), ("x", "x")])
def test_tarnwick_takes_any_other_form_as_the_batch_file_name(picker, folders, word, batch):
    run, _ = folders
    (run / "keldra.lib").write_bytes(LIBRARY)
    p = picker("legacy", (word, "--help"))
    p.press("tab", "enter")
    assert p.finish() == 0
    assert sorted(os.listdir(run)) == sorted(["keldra.lib", batch])
    assert (run / batch).read_bytes() == b"echo help module\r\n"
