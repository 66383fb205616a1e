"""Fixtures of the Windows end-to-end tests: the .exe files of the cross build, run by wine
inside the session that tests/windows/wine_session set up. The harness of the Linux tests
(tests/e2e) is theirs too."""

import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

from built_programs import build_folder, built_program  # noqa: E402 (after the path)
from start_state import give_children_the_default_dispositions  # noqa: E402

give_children_the_default_dispositions()

# The fixture of the console harness, for every test file here.
pytest_plugins = ["console_harness"]


def build_dir() -> pathlib.Path:
    """The cross build under test: $KELDRA_WIN_BUILD, or build-win/ of this checkout."""
    return build_folder("KELDRA_WIN_BUILD", "build-win")


@pytest.fixture
def exe():
    """exe("brisola") is the path of a built .exe; a missing one fails the test."""

    def find(name: str) -> pathlib.Path:
        return built_program(build_dir(), f"{name}.exe", "make windows")

    return find


def wine_environment(**extra: str) -> dict:
    env = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    env.setdefault("WINEDEBUG", "-all")
    env.update(extra)
    return env


@pytest.fixture
def wine():
    """wine(*args, cwd=..., env=..., stdin=...) runs `wine ARGS` and returns the finished process."""

    def run(*args, cwd, env=None, stdin=subprocess.DEVNULL, timeout=60):
        return subprocess.run(
            ["wine", *[str(a) for a in args]],
            cwd=cwd,
            env=env if env is not None else wine_environment(),
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
        )

    return run
