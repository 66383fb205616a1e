"""Fixtures of the DOS tests: the DOS build (build-dos/, or $KELDRA_DOS_BUILD), the Linux
build beside it (build/, or $KELDRA_BIN) to compare with, and DOSBox run headless on a
case's folders."""

import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

from built_programs import ROOT, build_folder  # noqa: E402 (after the path)

CONFIG = pathlib.Path(__file__).resolve().parent / "dosbox.conf"


def dos_build() -> pathlib.Path:
    return build_folder("KELDRA_DOS_BUILD", "build-dos")


@pytest.fixture
def dos_program():
    """dos_program("BRISOLA.COM") is the path of a program of the DOS build."""

    def find(name: str) -> pathlib.Path:
        path = dos_build() / name
        if not path.is_file():
            pytest.fail(f"{path} is not built; run make dos first")
        return path

    return find


@pytest.fixture
def linux_program():
    """linux_program("brisola") is the path of a program of the Linux build."""

    def find(name: str) -> pathlib.Path:
        path = build_folder("KELDRA_BIN", "build") / name
        if not path.is_file():
            pytest.fail(f"{path} is not built; run make first")
        return path

    return find


@pytest.fixture
def dosbox(tmp_path):
    """dosbox(drives, commands) runs DOS commands in DOSBox, headless: `drives` maps a drive
    letter to a host folder ("c" first, the current drive), `commands` are typed one after
    the other, and DOSBox ends after the last."""
    home = tmp_path / "dosbox-home"
    home.mkdir()

    def run(drives: dict, commands: list, timeout=120):
        args = ["dosbox", "-conf", str(CONFIG)]
        for letter, folder in drives.items():
            args += ["-c", f"mount {letter} {folder}"]
        args += ["-c", f"{next(iter(drives))}:"]
        for command in [*commands, "exit"]:
            args += ["-c", command]
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(home))
        env.pop("DISPLAY", None)
        done = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, cwd=ROOT)
        assert done.returncode == 0, done.stdout + done.stderr

    return run


def host_file(folder: pathlib.Path, name: str) -> pathlib.Path:
    """The file of `folder` that DOS names `name` (DOSBox writes new names in upper case)."""
    found = [p for p in folder.iterdir() if p.name.upper() == name.upper()]
    assert found, f"no {name} in {folder}: {sorted(p.name for p in folder.iterdir())}"
    return found[0]
