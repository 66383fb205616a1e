"""Shared fixtures of the end-to-end tests: where the built programs are."""

import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def bin_dir() -> pathlib.Path:
    """The build folder under test: $KELDRA_BIN, or build/ of this checkout."""
    return pathlib.Path(os.environ.get("KELDRA_BIN", ROOT / "build"))


def sanitized_build() -> bool:
    """True when the build under test is the sanitizer build."""
    cache = (bin_dir() / "CMakeCache.txt").read_text()
    return "KELDRA_SANITIZE:BOOL=ON" in cache


@pytest.fixture
def program():
    """program("brisola") is the path of a built program; a missing one fails the test."""

    def find(name: str) -> pathlib.Path:
        path = bin_dir() / name
        if not os.access(path, os.X_OK):
            pytest.fail(f"{path} is not built; run make first")
        return path

    return find
