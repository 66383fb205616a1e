"""Shared fixtures of the end-to-end tests: where the built programs are, what starts them,
and the runs of brisola once for each way its search passes lines.

$KELDRA_LAUNCHER names a program that starts the built ones, with any words of its own
(KELDRA_LAUNCHER=qemu-aarch64-static for a cross build): each program is then reached
through a small program beside the build that starts it under the launcher, so every test
starts the programs as it always does. The cases that cannot hold under qemu-user are left
out there, each with its reason (qemu_scope.py)."""

import os
import pathlib
import shlex
import subprocess

import pytest

from built_programs import build_folder, built_program
from qemu_scope import NOT_UNDER_QEMU
from start_state import give_children_the_default_dispositions

give_children_the_default_dispositions()

# The fixtures of the harness modules, for every test file here.
pytest_plugins = ["tarnwick_harness", "install_harness"]

# The C library's tunable that turns its AVX2 off: brisola then passes lines with SSE2.
AVX2_OFF = "glibc.cpu.hwcaps=-AVX2"


def bin_dir() -> pathlib.Path:
    """The build folder under test: $KELDRA_BIN, or build-check/ of this checkout (make test's)."""
    return build_folder("KELDRA_BIN", "build-check")


def launcher() -> list:
    """The words that go before a built program's path to start it: none on a native build."""
    return shlex.split(os.environ.get("KELDRA_LAUNCHER", ""))


# The launching program: the launcher's words, the program's path, then its own arguments.
# A compiled one, not a script: a shell would complain on standard error of a working folder
# that was removed, and it touches no descriptor or signal of the program it starts.
LAUNCH_SOURCE = r"""#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
static char* const words[] = {WORDS};
int main(int argc, char** argv) {
  const int n = sizeof words / sizeof words[0];
  char** args = calloc(n + argc + 1, sizeof *args);
  if (args == NULL) return 127;
  for (int i = 0; i < n; ++i) args[i] = words[i];
  for (int i = 1; i < argc; ++i) args[n + i - 1] = argv[i];
  execvp(args[0], args);
  perror(args[0]);
  return 127;
}
"""


def c_text(text: str) -> str:
    return '"' + "".join(c if c.isalnum() or c in "/._-+=:, " else f"\\{ord(c):03o}" for c in text) + '"'


def launched(path: pathlib.Path) -> pathlib.Path:
    """A path that runs the built program `path` as it is: the program itself, or with a
    launcher a small program in the build folder (where other users of the fault tests
    reach it) that hands `path` and its arguments to the launcher in the same process."""
    words = launcher()
    if not words:
        return path
    folder = path.parent / "launched"
    folder.mkdir(exist_ok=True)
    source = LAUNCH_SOURCE.replace("WORDS", ", ".join(c_text(w) for w in [*words, str(path)]))
    made = folder / path.name
    kept = folder / f"{path.name}.c"
    if made.exists() and kept.exists() and kept.read_text() == source:
        return made
    partial = folder / f".{path.name}.{os.getpid()}"
    partial_source = folder / f".{path.name}.{os.getpid()}.c"
    partial_source.write_text(source)
    done = subprocess.run(["cc", "-O", "-o", str(partial), str(partial_source)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        pytest.fail(f"cannot build the launching program for {path}:\n{done.stderr}")
    partial.replace(made)
    partial_source.replace(kept)
    return made


def sanitized_build() -> bool:
    """True when the build under test is the sanitizer build."""
    cache = (bin_dir() / "CMakeCache.txt").read_text()
    return "KELDRA_SANITIZE:BOOL=ON" in cache


def built(name: str) -> pathlib.Path:
    return built_program(bin_dir(), name, "make")


def processor_has_avx2() -> bool:
    """Whether this processor runs AVX2, by the kernel's own account (the avx2 flag of
    /proc/cpuinfo), apart from how brisola asks."""
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("flags"):
            return "avx2" in line.split(":", 1)[1].split()
    return False


def program_is_x86_64(path: pathlib.Path) -> bool:
    """Whether the built program `path` is an x86-64 one: an ELF program of that machine, or
    the stand-in script of a Windows build (x86-64 only) that runs its .exe under wine."""
    head = path.read_bytes()[:20]
    if head.startswith(b"#!"):
        return True
    return head[:4] == b"\x7fELF" and int.from_bytes(head[18:20], "little") == 62


def best_passer(kind: str) -> str:
    """The way that brisola must take in the `kind` run: on x86-64, AVX2 where the processor
    has it and SSE2 otherwise (the sse2 run turns the C library's AVX2 off); bytewise on
    every other processor."""
    if not program_is_x86_64(built("passer_kind")):
        return "bytewise"
    turned_off = AVX2_OFF in os.environ.get("GLIBC_TUNABLES", "")
    return "avx2" if kind == "avx2" and processor_has_avx2() and not turned_off else "sse2"


@pytest.fixture(params=["avx2", "sse2", "bytewise"])
def each_passer(request, monkeypatch):
    """The brisola that passes lines the way the parameter names: brisola itself where the
    processor has AVX2, brisola with the C library's AVX2 turned off for SSE2, and the test
    build brisola_bytewise. passer_kind, under the same environment, tells which way brisola
    takes: one that this processor cannot run is skipped, saying so; a way other than the
    widest that the processor runs (its own account, /proc/cpuinfo) fails."""
    kind = request.param
    if kind == "bytewise":
        return "brisola_bytewise"
    if kind == "sse2":
        tunables = os.environ.get("GLIBC_TUNABLES")
        monkeypatch.setenv("GLIBC_TUNABLES", f"{tunables}:{AVX2_OFF}" if tunables else AVX2_OFF)
    taken = subprocess.run([str(launched(built("passer_kind")))], stdout=subprocess.PIPE, text=True,
                           check=True, timeout=30).stdout.strip()
    best = best_passer(kind)
    if taken != best:
        if kind == "sse2":
            pytest.fail(f"GLIBC_TUNABLES={os.environ['GLIBC_TUNABLES']} left brisola on {taken}, "
                        f"not on {best}")
        pytest.fail(f"brisola takes {taken} where the processor runs {best}")
    if taken != kind:
        pytest.skip(f"this processor does not run the {kind} passer (brisola takes {taken}): "
                    f"the {kind} runs are not tested here")
    return "brisola"


def programs_folder() -> pathlib.Path:
    """The folder to put first on PATH so that `tarnwick` and `brisola` start the programs
    under test: the build, or with a launcher the folder of the launching programs."""
    if not launcher():
        return bin_dir()
    for name in ("tarnwick", "brisola"):
        launched(built(name))
    return bin_dir() / "launched"


@pytest.fixture
def program(request):
    """program("brisola") is the path of a built program; a missing one fails the test. In a
    test that uses each_passer, "brisola" is the one that passes lines that way."""
    brisola = "brisola"
    if "each_passer" in request.fixturenames:
        brisola = request.getfixturevalue("each_passer")

    def find(name: str) -> pathlib.Path:
        return launched(built(brisola if name == "brisola" else name))

    return find


def pytest_collection_modifyitems(config, items):
    if not launcher():
        return
    for item in items:
        name = item.originalname or item.name
        case = item.callspec.id if hasattr(item, "callspec") else ""
        for (test, part), reason in NOT_UNDER_QEMU.items():
            if name == test and part in case:
                item.add_marker(pytest.mark.skip(reason=f"under qemu-user: {reason}"))
