"""Shell completion as installed by `make install`: `brisola --list`, the one reader of module
names, then bash's completion function, zsh's completion system and fish's `complete -C`,
each in a real shell process, offering exactly the names that `brisola --list` gives."""

import os
import pathlib
import subprocess
import time

import pytest

from built_programs import ROOT
from conftest import launcher
from install_harness import bash_complete, clean_env, shell_path

EXAMPLE = ROOT / "examples" / "keldra.lib"
EXAMPLE_NAMES = [line.split(b";")[0] for line in EXAMPLE.read_bytes().split(b"\r\n") if b";" in line]


def listed(prefix: pathlib.Path, cwd: pathlib.Path, *words: str, **env):
    """The lines that the installed `brisola --list` prints in `cwd`, as (name, description),
    with standard input a pipe that holds a record; and its exit status."""
    variables = clean_env(PATH=shell_path(prefix))
    variables.update(env)
    done = subprocess.run(
        ["brisola", "--list", *words], cwd=cwd, env=variables, input=b"STDIN;read;\r\n",
        capture_output=True, timeout=20,
    )
    pairs = [tuple(line.split(b"\t")) for line in done.stdout.split(b"\n")[:-1]]
    assert all(len(pair) == 2 for pair in pairs), done.stdout
    return pairs, done.returncode


def listed_names(prefix, cwd, *words, **env):
    pairs, status = listed(prefix, cwd, *words, **env)
    assert status == 0
    return [name for name, _ in pairs]


# (library bytes, names listed): the hostile libraries, read by the programs' own rules.
LINE_RULES = [
    (b"BACKUP;a;\r\nNET;b;\r\n", [b"BACKUP", b"NET"]),
    (b"A;x;\rB;y;\rC;z;", [b"A", b"B", b"C"]),  # CR alone; a last line without its end
    (b"A;x;\nB;y;\n", [b"A"]),  # an LF alone ends no line
    (b"A;\r\n\nB;\r\nC;\r\n", [b"A", b"C"]),  # one LF goes with the CR; the next is in "\nB"
    (b"NOTE\n\rC;\r\nD;\r\n", [b"D"]),  # a CR after an LF of the line is part of it
    (b"A\n\x00\rB;\r\n", [b"B"]),  # a NUL between them: the CR ends the line
    (b"BA\x00CK\x00;x;\r\n\x00\r\n", [b"BACK"]),  # NUL dropped
    (b"A;\r\nB\x1a;\r\nC;\r\n", [b"A"]),  # Ctrl-Z ends the data
    (b"A;\r\x1a\nB;\r\n", [b"A"]),
    (b"A;\rB;\r\r\nC;\r\n", [b"A", b"B", b"C"]),  # CR CR LF: an empty line between
    (b";empty;\r\nBACK UP;blank;\r\nNONE\r\nT\tAB;tab;\r\nBARE;\r\nX", [b"BARE"]),
    (b"Backup;1;\r\nBACKUP;2;\r\nbackup;3;\r\nNet;\r\n", [b"Backup", b"Net"]),  # first spelling
    (b"\xe9cole;\r\n\xc9COLE;\r\nE;\r\n", [b"\xe9cole", b"\xc9COLE", b"E"]),  # a to z folded only
    (b"A;x;\r\nL;" + b"y" * 33000 + b";\r\nB;z;\r\n", [b"A"]),  # brisola stops at the long line
    (b"", []),
    (b"\x1aA;\r\n", []),
]


@pytest.mark.parametrize("library,names", LINE_RULES)
def test_list_gives_the_names_by_the_line_and_field_rules(prefix, tmp_path, library, names):
    (tmp_path / "keldra.lib").write_bytes(library)
    assert listed_names(prefix, tmp_path) == names
    assert listed_names(prefix, tmp_path / "..", str(tmp_path / "keldra.lib")) == names


def test_list_gives_each_description_after_a_tab_on_one_line(prefix, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(b"A;first\tdesc;x;\r\nB;;\r\nC\r\nD;one\nD;two;\r\nA;again;\r\n")
    assert listed(prefix, tmp_path) == ([(b"A", b"first desc"), (b"B", b""), (b"D", b"one D")], 0)
    pairs, _ = listed(prefix, tmp_path, KELDRA=str(EXAMPLE))
    assert [name for name, _ in pairs] == EXAMPLE_NAMES
    assert pairs[0] == (b"HELLO", b"Say hello (runs in DOSBox)")


def test_list_matches_what_brisola_writes(prefix, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(b"dup;1;echo first;\r\nDUP;2;echo second;\r\n")
    assert listed_names(prefix, tmp_path) == [b"dup"]
    subprocess.run([*launcher(), str(prefix / "bin/brisola"), "DUP"], cwd=tmp_path, capture_output=True, check=True)
    assert (tmp_path / "keldra.bat").read_bytes() == b"echo first\r\ndel keldra.bat\r\n"


def folder(tmp_path: pathlib.Path) -> pathlib.Path:
    """A current folder with a library in a subfolder, and the files around it."""
    (tmp_path / "Sub").mkdir()
    (tmp_path / "Sub" / "Lib.txt").write_bytes(b"SUBLIB;x;\r\n")
    (tmp_path / "keldra.lib").write_bytes(b"HERE;x;\r\n")
    (tmp_path / "folder.lib").mkdir()
    os.mkfifo(tmp_path / "fifo.lib")
    return tmp_path


# (KELDRA, names listed, exit status): the library found as the programs find it.
LOCATIONS = [
    (None, [b"HERE"], 0),
    ("", [b"HERE"], 0),
    ("Sub/Lib.txt", [b"SUBLIB"], 0),
    ("Sub\\Lib.txt", [b"SUBLIB"], 0),
    ("SUB/LIB.TXT", [b"SUBLIB"], 0),  # a to z folded when no entry has exactly the name
    ("./Sub/../Sub//Lib.txt", [b"SUBLIB"], 0),
    ("KELDRA.LIB", [b"HERE"], 0),
    ("missing.lib", [], 2),
    ("folder.lib", [], 2),  # a directory
    ("fifo.lib", [], 2),  # not read: no writer would ever come
    ("CONS:", [], 2),  # the console: standard input is not read
    ("kybd:", [], 2),
    ("C:keldra.lib", [], 2),  # a drive letter
    ("Sub/*.txt", [], 2),
]


@pytest.mark.parametrize("keldra,names,status", LOCATIONS)
def test_list_finds_the_library_as_the_programs_do(prefix, tmp_path, keldra, names, status):
    cwd = folder(tmp_path)
    env = {} if keldra is None else {"KELDRA": keldra}
    pairs, got = listed(prefix, cwd, **env)
    assert ([name for name, _ in pairs], got) == (names, status)


def test_list_finds_the_library_by_absolute_path_and_above_the_folder(prefix, tmp_path):
    cwd = folder(tmp_path)
    (cwd / "deeper").mkdir()
    assert listed_names(prefix, cwd / "deeper", KELDRA="../SUB/LIB.TXT") == [b"SUBLIB"]
    assert listed_names(prefix, cwd / "deeper", KELDRA=str(cwd / "Sub" / "Lib.txt")) == [b"SUBLIB"]


def test_list_prefers_the_exact_name_to_a_folded_one(prefix, tmp_path):
    (tmp_path / "KELDRA.LIB").write_bytes(b"UPPER;x;\r\n")
    (tmp_path / "Keldra.lib").write_bytes(b"MIXED;x;\r\n")
    assert listed_names(prefix, tmp_path) == [b"UPPER"]  # the first in byte order: E before e
    (tmp_path / "keldra.lib").write_bytes(b"EXACT;x;\r\n")
    assert listed_names(prefix, tmp_path) == [b"EXACT"]


def test_the_awk_reader_is_gone(prefix):
    assert not (prefix / "share/quorvane").exists()
    assert not (ROOT / "completions/modules.awk").exists()


# ---------------------------------------------------------------- bash

SPECIAL = b"C&A;ampersand;\r\nA:B;colon;\r\nBACKUP;x;\r\n"


def test_bash_completes_module_names_of_the_example_library(prefix, tmp_path):
    names = bash_complete(prefix, tmp_path, ["brisola", ""], keldra=str(EXAMPLE))
    assert names == sorted(n.decode() for n in EXAMPLE_NAMES) and len(names) == 34
    assert bash_complete(prefix, tmp_path, ["brisola", "ba"], keldra=str(EXAMPLE)) == ["BACKUP"]
    assert bash_complete(prefix, tmp_path, ["brisola", "n"], keldra=str(EXAMPLE)) == ["NET", "NETOFF", "NOTES"]
    assert bash_complete(prefix, tmp_path, ["brisola", "BACKUP", ""], keldra=str(EXAMPLE)) == []


@pytest.mark.parametrize("loader", [True, False], ids=["bash-completion", "plain"])
def test_bash_reads_keldra_lib_in_the_current_folder(prefix, tmp_path, loader):
    (tmp_path / "keldra.lib").write_bytes(b"Here;x;\r\nHERE2;x;\r\n")
    assert bash_complete(prefix, tmp_path, ["brisola", "he"], loader=loader) == ["HERE2", "Here"]


@pytest.mark.parametrize(
    "words,line,offered",
    [
        (["brisola", "c"], None, ["C\\&A"]),  # quoted for the shell
        (["brisola", "C\\&"], None, ["C\\&A"]),  # the typed backslash is no part of the name
        (["brisola", "'c"], None, ["C&A"]),  # inside an opened quote, as it is
        (["brisola", '"c'], None, ["C&A"]),
        (["brisola", "a", ":"], "brisola a:", ["B"]),  # readline replaces what follows the ":"
    ],
)
def test_bash_quotes_what_it_offers(prefix, tmp_path, words, line, offered):
    (tmp_path / "keldra.lib").write_bytes(SPECIAL)
    assert bash_complete(prefix, tmp_path, words, line=line) == offered


def test_bash_completes_file_names_for_tarnwick(prefix, tmp_path):
    (tmp_path / "out.bat").write_bytes(b"")
    (tmp_path / "other").mkdir()
    (tmp_path / "keldra.lib").write_bytes(b"OUTPUT;x;\r\n")
    for loader in (True, False):
        assert bash_complete(prefix, tmp_path, ["tarnwick", "o"], loader=loader) == ["other", "out.bat"]
        assert bash_complete(prefix, tmp_path, ["tarnwick", "out.bat", "o"], loader=loader) == []


# ---------------------------------------------------------------- zsh

ZSH_SETUP = r"""
PS1='%% '
fpath=({prefix}/share/zsh/site-functions $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {{ local -a got; builtin compadd -O got "$@"; (( $#got )) && print -rl -- $got >> {out}; builtin compadd "$@" }}
dump() {{ print -r -- "BUFFER<$BUFFER>" >> {out} }}
zle -N dump
bindkey '^T' dump
print RE""ADY
"""


class Zsh:
    """An interactive zsh in a pseudo-terminal with its completion system loaded; what its
    completion functions offer and the edited line go to a file."""

    def __init__(self, prefix, cwd, keldra=None):
        pexpect = pytest.importorskip("pexpect")
        self.out = cwd / "zsh-out.txt"
        env = clean_env(TERM="xterm", HOME=str(cwd), PATH=shell_path(prefix))
        if keldra is not None:
            env["KELDRA"] = keldra
        self.child = pexpect.spawn("zsh", ["-f", "-i"], cwd=str(cwd), env=env, timeout=20)
        self.child.sendline(ZSH_SETUP.format(prefix=prefix, out=self.out).replace("\n", "; ").strip("; "))
        self.child.expect("READY")

    def complete(self, typed: str):
        """What completion offers for `typed` (matched by zsh), and the line after one Tab."""
        self.out.write_text("")
        self.child.send(typed + "\t\x14")
        deadline = time.monotonic() + 20
        while "BUFFER<" not in self.out.read_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.child.send("\x03")  # drop the line
        lines = self.out.read_text().splitlines()
        assert lines and lines[-1].startswith("BUFFER<"), lines
        return sorted(lines[:-1]), lines[-1][len("BUFFER<") : -1]

    def close(self):
        self.child.sendline("exit")
        self.child.close(force=True)


@pytest.fixture
def zsh_in(prefix, tmp_path):
    shells = []

    def start(**kw):
        shells.append(Zsh(prefix, tmp_path, **kw))
        return shells[-1]

    yield start
    for shell in shells:
        shell.close()


def test_zsh_completes_module_names(zsh_in, tmp_path):
    z = zsh_in(keldra=str(EXAMPLE))
    assert z.complete("brisola ba") == (["BACKUP"], "brisola BACKUP ")
    offered, line = z.complete("brisola n")
    assert offered == ["NET", "NETOFF", "NOTES"] and line == "brisola N"
    assert z.complete("brisola ")[0] == sorted(n.decode() for n in EXAMPLE_NAMES)
    assert z.complete("brisola BACKUP x")[0] == []


def test_zsh_folds_a_to_z_only_and_quotes_what_it_inserts(zsh_in, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(SPECIAL + "École;accent;\r\nécran;accent;\r\n".encode())
    z = zsh_in()
    assert z.complete("brisola c") == (["C&A"], "brisola C\\&A ")
    assert z.complete("brisola backup")[1] == "brisola BACKUP "
    assert z.complete("brisola é")[0] == ["écran"]  # É is no a-z letter: not folded


def test_zsh_completes_file_names_for_tarnwick(zsh_in, tmp_path):
    (tmp_path / "out.bat").write_bytes(b"")
    (tmp_path / "keldra.lib").write_bytes(b"OUTPUT;x;\r\n")
    z = zsh_in()
    assert z.complete("tarnwick ou")[1] == "tarnwick out.bat "


# ---------------------------------------------------------------- fish


def fish_complete(prefix, cwd, line: str, keldra=None):
    """What `complete -C` gives for `line`, with the installed files found by fish itself."""
    env = clean_env(
        HOME=str(cwd), XDG_CONFIG_HOME=str(cwd / ".config"), XDG_DATA_HOME=str(cwd / ".local"),
        XDG_DATA_DIRS=f"{prefix}/share", PATH=shell_path(prefix),
    )
    if keldra is not None:
        env["KELDRA"] = keldra
    done = subprocess.run(
        ["fish", "-c", 'complete -C"$argv[1]"', line],
        cwd=cwd, env=env, capture_output=True, timeout=20,
    )
    assert done.returncode == 0, done.stderr
    return sorted(done.stdout.decode().splitlines())


def test_fish_completes_module_names(prefix, tmp_path):
    ex = str(EXAMPLE)
    assert fish_complete(prefix, tmp_path, "brisola ba", keldra=ex) == ["BACKUP"]
    assert fish_complete(prefix, tmp_path, "brisola n", keldra=ex) == ["NET", "NETOFF", "NOTES"]
    assert fish_complete(prefix, tmp_path, "brisola ", keldra=ex) == sorted(n.decode() for n in EXAMPLE_NAMES)
    (tmp_path / "BACKUP.txt").write_bytes(b"")
    assert fish_complete(prefix, tmp_path, "brisola BACKUP ", keldra=ex) == []  # no file names


def test_fish_reads_keldra_lib_and_leaves_out_names_it_cannot_offer(prefix, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(SPECIAL + b"C\tTAB;tab;\r\n")
    assert fish_complete(prefix, tmp_path, "brisola c") == ["C&A"]
    assert fish_complete(prefix, tmp_path, "brisola 'c") == ["C&A"]


def test_fish_completes_file_names_for_tarnwick(prefix, tmp_path):
    (tmp_path / "out.bat").write_bytes(b"")
    (tmp_path / "keldra.lib").write_bytes(b"OUTPUT;x;\r\n")
    assert fish_complete(prefix, tmp_path, "tarnwick ou") == ["out.bat"]
    assert fish_complete(prefix, tmp_path, "tarnwick out.bat ou") == []



# ---------------------------------------------------------------- the same names everywhere


def utf8(names):
    try:
        return sorted(name.decode() for name in names)
    except UnicodeDecodeError:
        return None


SHELL_LIBRARIES = [library for library, names in LINE_RULES if utf8(names) is not None]
SHELL_LIBRARIES += [SPECIAL, EXAMPLE.read_bytes(), "École;a;\r\nécran;b;\r\nC\tD;c;\r\n".encode()]


@pytest.mark.parametrize("library", SHELL_LIBRARIES)
def test_the_three_shells_offer_exactly_the_listed_names(prefix, tmp_path, zsh_in, library):
    (tmp_path / "keldra.lib").write_bytes(library)
    names = utf8(listed_names(prefix, tmp_path))
    # Inside an opened quote bash offers each name as it is.
    assert bash_complete(prefix, tmp_path, ["brisola", "'"]) == names
    assert zsh_in().complete("brisola ")[0] == names
    assert fish_complete(prefix, tmp_path, "brisola ") == names
