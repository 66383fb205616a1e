"""Shared fixtures of the end-to-end tests: where the built programs are, and the runs of
brisola once for each way its search passes lines."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The C library's tunable that turns its AVX2 off: brisola then passes lines with SSE2.
AVX2_OFF = "glibc.cpu.hwcaps=-AVX2"


def bin_dir() -> pathlib.Path:
    """The build folder under test: $KELDRA_BIN, or build/ of this checkout."""
    return pathlib.Path(os.environ.get("KELDRA_BIN", ROOT / "build"))


def sanitized_build() -> bool:
    """True when the build under test is the sanitizer build."""
    cache = (bin_dir() / "CMakeCache.txt").read_text()
    return "KELDRA_SANITIZE:BOOL=ON" in cache


def built(name: str) -> pathlib.Path:
    path = bin_dir() / name
    if not os.access(path, os.X_OK):
        pytest.fail(f"{path} is not built; run make first")
    return path


@pytest.fixture(params=["avx2", "sse2", "bytewise"])
def each_passer(request, monkeypatch):
    """The brisola that passes lines the way the parameter names: brisola itself where the
    processor has AVX2, brisola with the C library's AVX2 turned off for SSE2, and the test
    build brisola_bytewise. passer_kind, under the same environment, tells which way brisola
    takes: one that this processor cannot run is skipped, saying so; a tunable that changes
    nothing fails."""
    kind = request.param
    if kind == "bytewise":
        return "brisola_bytewise"
    if kind == "sse2":
        tunables = os.environ.get("GLIBC_TUNABLES")
        monkeypatch.setenv("GLIBC_TUNABLES", f"{tunables}:{AVX2_OFF}" if tunables else AVX2_OFF)
    taken = subprocess.run([str(built("passer_kind"))], stdout=subprocess.PIPE, text=True,
                           check=True, timeout=30).stdout.strip()
    if taken != kind:
        if kind == "sse2" and taken == "avx2":
            pytest.fail(f"GLIBC_TUNABLES={os.environ['GLIBC_TUNABLES']} left brisola on AVX2")
        pytest.skip(f"this processor does not run the {kind} passer (brisola takes {taken}): "
                    f"the {kind} runs are not tested here")
    return "brisola"


@pytest.fixture
def program(request):
    """program("brisola") is the path of a built program; a missing one fails the test. In a
    test that uses each_passer, "brisola" is the one that passes lines that way."""
    brisola = "brisola"
    if "each_passer" in request.fixturenames:
        brisola = request.getfixturevalue("each_passer")

    def find(name: str) -> pathlib.Path:
        return built(brisola if name == "brisola" else name)

    return find
