"""Where the built programs under test are, for the Linux and the Windows end-to-end tests:
a build folder that a variable names or the checkout's own, and a program in it that must
be there."""

import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def build_folder(variable: str, default: str) -> pathlib.Path:
    """The build folder under test: $VARIABLE, or the folder `default` of this checkout."""
    return pathlib.Path(os.environ.get(variable, ROOT / default))


def built_program(folder: pathlib.Path, file_name: str, make_target: str) -> pathlib.Path:
    """The program `file_name` of `folder`; a missing one fails the test, saying what builds it."""
    path = folder / file_name
    if not (path.is_file() and os.access(path, os.X_OK)):
        pytest.fail(f"{path} is not built; run {make_target} first")
    return path
