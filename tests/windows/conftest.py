"""Fixtures of the Windows end-to-end tests: the .exe files of the cross build, run by wine
inside the session that tests/windows/wine_session set up."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def build_dir() -> pathlib.Path:
    """The cross build under test: $KELDRA_WIN_BUILD, or build-win/ of this checkout."""
    return pathlib.Path(os.environ.get("KELDRA_WIN_BUILD", ROOT / "build-win"))


@pytest.fixture
def exe():
    """exe("brisola") is the path of a built .exe; a missing one fails the test."""

    def find(name: str) -> pathlib.Path:
        path = build_dir() / f"{name}.exe"
        if not path.is_file():
            pytest.fail(f"{path} is not built; run make windows first")
        return path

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
