"""Installing the build under test: `make install` into a scratch folder, as a user would
(PREFIX and DESTDIR), and the environment of a shell that finds the installed files."""

import os
import pathlib
import subprocess

import pytest

from built_programs import ROOT
from conftest import bin_dir, launcher, programs_folder


def clean_env(**extra) -> dict:
    """The environment of a child that is not part of the outer make run."""
    env = {
        k: v
        for k, v in os.environ.items()
        if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES", "KELDRA")
    }
    env.update(extra)
    return env


def shell_path(prefix) -> str:
    """PATH for a shell that finds the installed programs. Under a launcher (qemu-user for a
    cross build) the installed programs run only through it, so the build's launching
    programs, the same code, come first."""
    first = f"{programs_folder()}:" if launcher() else ""
    return f"{first}{prefix}/bin:/usr/bin:/bin"


def make(*targets: str, **variables: str) -> subprocess.CompletedProcess:
    """Runs `make TARGET... VAR=value...` in the checkout on the build folder under test."""
    args = ["make", "--no-print-directory", "-C", str(ROOT), *targets]
    args += [f"INSTALL_FROM={bin_dir()}"] + [f"{k}={v}" for k, v in variables.items()]
    return subprocess.run(args, env=clean_env(), capture_output=True, text=True, timeout=300)


def files_under(top: pathlib.Path) -> set:
    """Every file and link below `top`, as paths relative to it."""
    return {str(p.relative_to(top)) for p in top.rglob("*") if not p.is_dir()}


# What `make install` puts under PREFIX.
INSTALLED = {
    "bin/tarnwick",
    "bin/brisola",
    "share/man/man1/tarnwick.1",
    "share/man/man1/brisola.1",
    "share/man/man5/keldra.lib.5",
    "share/bash-completion/completions/brisola",
    "share/bash-completion/completions/tarnwick",
    "share/zsh/site-functions/_quorvane",
    "share/fish/vendor_completions.d/brisola.fish",
    "share/fish/vendor_completions.d/tarnwick.fish",
    "share/doc/quorvane/README.md",
    "share/doc/quorvane/doc/menu.png",
    "share/doc/quorvane/doc/terminals.md",
    "share/doc/quorvane/LICENSE",
    "share/doc/quorvane/examples/keldra.lib",
}


@pytest.fixture(scope="session")
def prefix(tmp_path_factory) -> pathlib.Path:
    """PREFIX of a `make install PREFIX=...` of the build under test."""
    top = tmp_path_factory.mktemp("installed") / "usr"
    done = make("install", PREFIX=str(top))
    if done.returncode != 0:
        pytest.fail(f"make install failed:\n{done.stdout}\n{done.stderr}")
    return top


def bash_complete(prefix, cwd, words, line=None, loader=True, keldra=None):
    """COMPREPLY of bash's completion for `words` (the last one is being completed), found
    by bash-completion's loader in XDG_DATA_DIRS, or sourced by hand without bash-completion."""
    line = " ".join(words) if line is None else line
    script = []
    if loader:
        script += [
            "source /usr/share/bash-completion/bash_completion",
            f"__load_completion {words[0]} || exit 3",
        ]
    else:
        script += [f"source {prefix}/share/bash-completion/completions/{words[0]}"]
    script += [
        'binding=$(complete -p "$1") || exit 4',
        'func=${binding#*-F }; func=${func%% *}',
        "shift",
        'COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))',
        'COMP_LINE=$LINE; COMP_POINT=${#COMP_LINE}',
        '"$func" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"',
        'if ((${#COMPREPLY[@]})); then printf "%s\\n" "${COMPREPLY[@]}"; fi',
    ]
    env = clean_env(
        PATH=shell_path(prefix), HOME=str(cwd), XDG_DATA_DIRS=f"{prefix}/share", LINE=line
    )
    if keldra is not None:
        env["KELDRA"] = keldra
    done = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c", "\n".join(script), "bash", words[0], *words],
        cwd=cwd, env=env, capture_output=True, timeout=20,
    )
    assert done.returncode == 0, done.stderr
    return sorted(done.stdout.decode().splitlines())
