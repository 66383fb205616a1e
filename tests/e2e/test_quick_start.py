"""The quick start as a newcomer types it: a three-module library written with printf,
the picker writing start.bat, DOSBox running it; then brisola and DOSBox running the
keldra.bat it writes, which deletes itself."""

import os
import shlex
import subprocess

import pytest

from built_programs import ROOT
from conftest import programs_folder
from dosbox_harness import dosbox, printed_by

# The quick start's commands, word for word, and the keys pressed in the menu.
LIBRARY_LINE = (r"printf 'HELLO;Say hello;echo Hello from DOS;\r\n"
                r"INFO;DOS version and memory;ver;mem;\r\n"
                r"FILES;List this folder;dir /w;\r\n' > keldra.lib")
PICKER_LINE = "tarnwick start.bat"
PICKER_KEYS = ["tab", "down", "tab", "down", "tab", "enter"]
DOSBOX_LINE = 'dosbox -c "mount c ." -c "c:" -c "call start.bat"'
RUNNER_LINE = "brisola files"
RUNNER_DOSBOX_LINE = 'dosbox -c "mount c ." -c "c:" -c "call keldra"'

START_BAT = b"echo Hello from DOS\r\nver\r\nmem\r\ndir /w\r\n"
KELDRA_BAT = b"dir /w\r\ndel keldra.bat\r\n"


def test_the_readme_gives_the_quick_start_run_here():
    """A newcomer copies the README's lines: they are the ones this file runs, each a line
    of its own, and the keys are the ones pressed here."""
    lines = (ROOT / "README.md").read_text().splitlines()
    for line in (LIBRARY_LINE, PICKER_LINE, DOSBOX_LINE, RUNNER_LINE, RUNNER_DOSBOX_LINE):
        assert line in lines, line
    keys = ", ".join(key.capitalize() for key in PICKER_KEYS)
    assert f"Press **{keys}**" in (ROOT / "README.md").read_text()


def shell(line, folder):
    """One quick-start line in sh, with the programs under test first on the PATH."""
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    env["PATH"] = f"{programs_folder()}:{env.get('PATH', '/usr/bin:/bin')}"
    done = subprocess.run(["sh", "-c", line], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    assert (done.returncode, done.stderr) == (0, b"")
    return done.stdout


def names_in(folder):
    return sorted(p.name.lower() for p in folder.iterdir())


@pytest.mark.parametrize("mode", ["legacy", "kitty"])
def test_the_quick_start_runs_end_to_end_in_dosbox(picker, folders, mode):
    run, notes = folders
    home = notes / "home"
    shell(LIBRARY_LINE, run)
    assert (run / "keldra.lib").read_bytes() == (
        b"HELLO;Say hello;echo Hello from DOS;\r\n"
        b"INFO;DOS version and memory;ver;mem;\r\n"
        b"FILES;List this folder;dir /w;\r\n")

    words = shlex.split(PICKER_LINE)
    assert words[0] == "tarnwick"
    p = picker(mode, tuple(words[1:]))
    p.press(*PICKER_KEYS)
    assert p.finish() == 0
    assert (run / "start.bat").read_bytes() == START_BAT

    # The line as given (DOSBox then ends with the "exit" the harness adds), and what the
    # batch file prints, each module's lines in marking order.
    dosbox(shlex.split(DOSBOX_LINE), run, home)
    printed = printed_by("start.bat", run, home)
    lines = [line for line in printed.split("\n") if line and not line.startswith("C:\\>")]
    assert lines[0] == "Hello from DOS"
    assert lines[1].startswith("DOSBox version") and "DOS version" in lines[1]
    assert any("free conventional memory" in line for line in lines[2:])
    assert "START.BAT" in printed and "KELDRA.LIB" in printed
    assert printed.index("Hello from DOS") < printed.index("DOS version") < printed.index(
        "free conventional") < printed.index("Directory of C:\\")
    assert names_in(run) == ["keldra.lib", "start.bat"]

    assert shell(RUNNER_LINE, run) == b"Quorvane - Brisola\r\n"
    assert (run / "keldra.bat").read_bytes() == KELDRA_BAT
    dosbox(shlex.split(RUNNER_DOSBOX_LINE), run, home)
    assert names_in(run) == ["keldra.lib", "start.bat"], "keldra.bat deleted itself"


def test_the_runners_batch_file_prints_its_module_and_deletes_itself_in_dosbox(folders):
    run, notes = folders
    shell(LIBRARY_LINE, run)
    shell(RUNNER_LINE, run)
    printed = printed_by("keldra.bat", run, notes / "home")
    assert "Directory of C:\\" in printed and "KELDRA.BAT" in printed
    # The del line ran last: the listing above still showed the file.
    assert printed.rstrip().endswith("C:\\>del keldra.bat")
    assert names_in(run) == ["keldra.lib"]
