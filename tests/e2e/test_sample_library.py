"""The sample library, examples/keldra.lib, as a newcomer first sees it: every place of
the menu filled, every description inside its column, and modules that run in DOSBox as
they stand. (The cut of a long description is tested on fixtures of test_tarnwick.py.)"""

import os
import subprocess

import pytest

from built_programs import ROOT
from dosbox_harness import printed_by
from tarnwick_harness import differences, menu

SAMPLE = ROOT / "examples" / "keldra.lib"


def records():
    data = SAMPLE.read_bytes()
    assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b"")
    return [line.decode("ascii").split(";") for line in data.split(b"\r\n")[:-1]]


def test_the_sample_fills_all_34_places_with_descriptions_of_33_characters_at_most():
    sample = records()
    assert len(sample) == 34
    names = [r[0] for r in sample]
    assert len(set(n.upper() for n in names)) == 34 and all(n and " " not in n for n in names)
    too_long = [r[1] for r in sample if len(r[1]) > 33]
    assert too_long == []
    assert all(1 <= len(r[1]) for r in sample)


def test_the_first_screen_shows_every_description_whole_inside_the_frame(picker, folders):
    run, _ = folders
    p = picker("legacy", keldra=str(SAMPLE))
    shown = {m: r[1] for m, r in enumerate(records(), start=1)}
    wrong = differences(p.rows(), menu(shown))
    assert wrong == [], "\n".join(wrong[:20])
    for row in p.rows()[1:18]:
        assert (row[0], row[3], row[37], row[40], row[77]) == ("│",) * 5
    p.press("enter")
    assert p.finish() == 0


# The sample's modules that run in DOSBox as they stand, and what each prints there.
DOSBOX_MODULES = [
    ("HELLO", ["Hello from Quorvane"]),
    ("VERSION", ["DOSBox version", "Reported DOS version"]),
    ("MEMORY", ["free conventional memory"]),
    ("FILES", ["Directory of C:\\", "KELDRA.BAT"]),
    ("ENV", ["PATH=Z:\\", "COMSPEC="]),
    ("INFO", ["Reported DOS version", "free conventional memory", "Directory of C:\\"]),
]


@pytest.mark.parametrize("name, texts", DOSBOX_MODULES)
def test_the_samples_dosbox_modules_run_there_as_they_stand(program, tmp_path, name, texts):
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    env["KELDRA"] = str(SAMPLE)
    work = tmp_path / "work"
    work.mkdir()
    subprocess.run([str(program("brisola")), name.lower()], cwd=work, env=env, check=True,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    printed = printed_by("keldra.bat", work, tmp_path / "home")
    for text in texts:
        assert text in printed, printed
    assert "Bad command or file name" not in printed and "Illegal command" not in printed
    assert os.listdir(work) == []
