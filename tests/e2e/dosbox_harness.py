"""Running the batch files the programs write in DOSBox, headless: SDL's dummy drivers,
a home folder of the test's own for DOSBox's configuration file."""

import os
import shutil
import subprocess

import pytest


def need_dosbox() -> str:
    path = shutil.which("dosbox")
    if path is None:
        pytest.fail("dosbox is not installed; run tools/bootstrap check")
    return path


def dosbox(argv, folder, home):
    """Runs a dosbox command line (a list, "dosbox" first) in `folder`; "exit" is added
    at the end, so that DOSBox ends once the commands have run. Returns its log."""
    need_dosbox()
    home.mkdir(exist_ok=True)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(home))
    env.pop("DISPLAY", None)
    done = subprocess.run([*argv, "-c", "exit"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout + done.stderr


def printed_by(batch: str, folder, home) -> str:
    """What DOS prints while it runs `batch` (a file in `folder`), through a second command
    interpreter whose output goes to a file: DOSBox 0.74 sends nothing of a redirected CALL
    to the file. The lines are given without their CR."""
    dosbox(["dosbox", "-c", "mount c .", "-c", "c:", "-c", f"command /c {batch} > out.txt"],
           folder, home)
    [out] = [p for p in folder.iterdir() if p.name.lower() == "out.txt"]
    text = out.read_bytes().decode("cp437")
    out.unlink()
    return text.replace("\r\n", "\n").replace("\r", "")
