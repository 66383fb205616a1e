"""`--check [LIBRARY]` of both programs and `brisola --list`, run in temporary folders: each
pitfall of the library format named at its line, a clean library silent, the exit status,
and the findings true to what the programs then do."""

import os
import random
import re
import subprocess

import pytest

from built_programs import ROOT

CLEAN = (
    b"HELLO;Say hello;echo Hello from DOS;\r\n"
    b"INFO;DOS version and memory;ver;mem;\r\n"
    b"FILES;List this folder;dir /w;\r\n"
)
QUICK_START = CLEAN
SAMPLE = ROOT / "examples" / "keldra.lib"
FINDING = re.compile(rb"^([^\n]*):([0-9]+): warning: ([^\n]*)$")

# What names each kind of finding in its text.
KIND = {
    "lf": "LF alone",
    "crcrlf": "CR CR LF",
    "bom": "byte order mark",
    "tail": 'text after the last ";"',
    "six": "more than six command fields",
    "long": "characters long",
    "high": "80h and above",
    "ctrlz": "Ctrl-Z",
    "nul": "NUL byte",
    "past": "past the menu",
    "noname": "an empty name",
    "blank": "holds a blank",
    "twice": "is given again",
    "nocmd": "no command line",
    "string": "Out of string space",
    "emptyline": "an empty line",
    "nosemi": 'no ";" in this line',
}


def records(n: int, start: int = 1) -> bytes:
    return b"".join(b"M%d;Module %d;echo %d;\r\n" % (i, i, i) for i in range(start, start + n))


# (library bytes, the findings as (line, kind), a piece of text that one of them must hold)
PITFALLS = {
    "unix line ends": (CLEAN.replace(b"\r\n", b"\n"), [(1, "lf"), (3, "six")],
                       "3 line ends are LF alone (the first here, in menu place 1)"),
    "one lf among cr lf": (b"A;a;x;\r\nB;b;y;\nC;c;z;\r\n", [(2, "lf")], "1 line end is LF alone"),
    "missing last semicolon": (b"A;a;x;\r\nX;desc;echo a;echo b\r\n", [(2, "tail")], '"echo b"'),
    "byte order mark": (b"\xef\xbb\xbf" + CLEAN, [(1, "bom")], "EF BB BF"),
    "line ends converted twice": (CLEAN.replace(b"\r\n", b"\r\r\n"), [(1, "crcrlf")],
                                  "3 line ends are CR CR LF (the first here): each makes an empty "
                                  "record between two modules (here menu place 2)"),
    "utf-8 description": (b"A;a;x;\r\nB;Caf\xc3\xa9;y;\r\n", [(2, "high")], "UTF-8 by the look"),
    "cp437 description": (b"A;\x82t\x82;x;\r\n", [(1, "high")], '"\u00e9t\u00e9"'),
    "past the 34th": (records(36), [(35, "past")], "menu place 35 and the record after it are past"),
    "long description, left": (b"A;" + b"d" * 34 + b";x;\r\n", [(1, "long")], "33 of them"),
    "long description, right": (records(17) + b"R;" + b"d" * 35 + b";x;\r\n" + records(1, 40),
                                [(18, "long")], "34 of them"),
    "seven command fields": (b"A;a;1;2;3;4;5;6;7;\r\n", [(1, "six")], 'ignore "7;"'),
    "a name twice": (b"Dup;a;x;\r\nB;b;y;\r\nDUP;c;z;\r\n", [(3, "twice")],
                     "brisola takes the first, menu place 1 at line 1"),
    "a name with a blank": (b"A B;a;x;\r\n", [(1, "blank")], '"A B"'),
    "an empty name": (b";a;x;\r\n", [(1, "noname")], "menu place 1"),
    "no command line": (b"A;a;\r\nB;b;x;\r\n", [(1, "nocmd")], "menu place 1"),
    "an empty line": (b"A;a;x;\r\n\r\nB;b;y;\r\n", [(2, "emptyline")], "menu place 2"),
    "no semicolon": (b"A;a;x;\r\nremark\r\n", [(2, "nosemi")], '"remark"'),
    "nul bytes": (b"A;a;x;\r\nB;b\x00\x00;y;\r\n", [(2, "nul")], "2 NUL bytes (00h) in menu place 2"),
    "ctrl-z before the end": (b"A;a;x;\r\nB;b;y;\r\n\x1aC;c;z;\r\n", [(3, "ctrlz")],
                              "the 8 bytes after it are never read"),
    "ctrl-z inside a line": (b"A;a;x;\r\nB;b;y\x1a;\r\n", [(2, "tail"), (2, "nocmd"), (2, "ctrlz")],
                             "3 bytes"),
    "a line too long": (b"A;a;x;\r\nL;" + b"x" * 33000 + b";\r\nB;b;y;\r\n", [(2, "string")],
                        "33003 bytes long"),
    "the picker's text memory": (b"".join(b"M%d;m;%s;\r\n" % (i, b"x" * 1900) for i in range(1, 35)),
                                 [(31, "string")], "the picker stops here (menu place 31)"),
    "cr alone counts no line": (b"A;a;x;\rB;b;y;\rB;c;z;\r", [(1, "twice")], "menu place 3"),
}


def run(program, *words, cwd, env=None):
    variables = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    variables.update(env or {})
    return subprocess.run([str(program), *words], cwd=cwd, env=variables, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)


def findings(output: bytes, file: str):
    """(line, kind) of each line of a report, every line in the FILE:LINE: warning: form."""
    found = []
    for line in output.decode("utf-8", "replace").encode().split(b"\n")[:-1]:
        match = FINDING.match(line)
        assert match, line
        assert match.group(1) == file.encode()
        kinds = [k for k, text in KIND.items() if text.encode() in match.group(3)]
        assert len(kinds) == 1, line
        found.append((int(match.group(2)), kinds[0]))
    return found


@pytest.mark.parametrize("name", ["tarnwick", "brisola"])
@pytest.mark.parametrize("pitfall", PITFALLS)
def test_each_pitfall_is_named_at_its_line(program, tmp_path, name, pitfall):
    library, expected, text = PITFALLS[pitfall]
    (tmp_path / "my.lib").write_bytes(library)
    done = run(program(name), "--check", "my.lib", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (1, b"")
    assert findings(done.stdout, "my.lib") == expected
    assert text in done.stdout.decode()
    assert sorted(os.listdir(tmp_path)) == ["my.lib"]  # no file written


@pytest.mark.parametrize("name", ["tarnwick", "brisola"])
@pytest.mark.parametrize("library", [CLEAN, SAMPLE.read_bytes(), QUICK_START, b"", b"A;a;x;\r\n\x1a",
                                     b"A;a;x;", b"A;a;x;\rB;b;y;\r", records(34)],
                         ids=["clean", "sample", "quick start", "empty", "dos end mark",
                              "no last line end", "cr alone", "34 records"])
def test_a_clean_library_gives_nothing_and_status_0(program, tmp_path, name, library):
    (tmp_path / "keldra.lib").write_bytes(library)
    done = run(program(name), "--check", cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")


@pytest.mark.parametrize("name", ["tarnwick", "brisola"])
def test_without_a_library_the_check_reads_the_one_the_program_would(program, tmp_path, name):
    (tmp_path / "keldra.lib").write_bytes(b"A;a;x;\r\n;b;y;\r\n")
    (tmp_path / "other.lib").write_bytes(b"A B;a;x;\r\n")
    done = run(program(name), "--check", cwd=tmp_path)
    assert findings(done.stdout, "keldra.lib") == [(2, "noname")]
    done = run(program(name), "--check", cwd=tmp_path, env={"KELDRA": "other.lib"})
    assert findings(done.stdout, "other.lib") == [(1, "blank")]
    done = run(program(name), "--check", "", cwd=tmp_path, env={"KELDRA": "other.lib"})
    assert findings(done.stdout, "other.lib") == [(1, "blank")]


@pytest.mark.parametrize("name", ["tarnwick", "brisola"])
@pytest.mark.parametrize("path,message", [("missing.lib", "File not found"),
                                          ("folder", "Path/File access error"),
                                          ("nowhere/x.lib", "Path not found"),
                                          ("a*b", "Bad file name")])
def test_a_library_that_cannot_be_read_is_status_2_with_the_programs_message(
        program, tmp_path, name, path, message):
    (tmp_path / "folder").mkdir()
    done = run(program(name), "--check", path, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (2, f"{path}: error: {message}\n".encode(), b"")
    brisola = run(program("brisola"), "x", cwd=tmp_path, env={"KELDRA": path})
    assert message.encode() in brisola.stdout  # the same text as the programs' own


@pytest.mark.parametrize("words", [["--CHECK"], ["-check"], ["x", "--check"], ["--check=my.lib"]])
def test_check_is_taken_only_as_the_exact_first_argument(program, tmp_path, words):
    (tmp_path / "keldra.lib").write_bytes(b"--CHECK;a;echo module;\r\n")
    done = run(program("brisola"), *words, cwd=tmp_path)
    assert done.returncode == 0 and done.stdout.startswith(b"Quorvane - Brisola\r\n")
    assert (tmp_path / "keldra.bat").exists()


def test_what_the_check_says_is_what_brisola_does(program, tmp_path):
    library = (b"Dup;first;echo first;\r\nDUP;second;echo second;\r\n" + records(40, 3)
               + b"X;past;echo tail\r\n")
    (tmp_path / "keldra.lib").write_bytes(library)
    done = run(program("brisola"), "--check", cwd=tmp_path)
    assert findings(done.stdout, "keldra.lib") == [(2, "twice"), (35, "past"), (43, "tail"),
                                                   (43, "nocmd")]
    for word, lines in [("dup", b"echo first\r\n"), ("m42", b"echo 42\r\n"), ("x", b"")]:
        run(program("brisola"), word, cwd=tmp_path)
        assert (tmp_path / "keldra.bat").read_bytes() == lines + b"del keldra.bat\r\n"


def test_a_line_too_long_stops_brisola_where_the_check_says(program, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(PITFALLS["a line too long"][0])
    assert b"Out of string space" in run(program("brisola"), "b", cwd=tmp_path).stdout
    assert b"Out of string space" not in run(program("brisola"), "a", cwd=tmp_path).stdout


def test_the_check_counts_lines_on_a_large_library(program, tmp_path):
    # Many requests' worth of records, a NUL and a lone LF far in.
    library = records(5000) + b"N;n\x00;x;\r\nL;l;x;\nM;m;y;\r\n" + records(10, 6000)
    (tmp_path / "keldra.lib").write_bytes(library)
    done = run(program("brisola"), "--check", cwd=tmp_path)
    assert findings(done.stdout, "keldra.lib") == [(35, "past"), (5001, "nul"), (5002, "lf")]


@pytest.mark.parametrize("pad", range(496, 516))
def test_line_ends_and_nuls_are_placed_across_the_requests(program, tmp_path, pad):
    # The CR CR LF, the NUL after it and the lone LF move across the end of the first
    # 512-byte request, one byte a case.
    library = b"P;p;" + b"x" * pad + b";\r\r\n" + b"\x00N;n;x;\r\n" + b"B;b;y;\nC;c;z;\r\n"
    (tmp_path / "keldra.lib").write_bytes(library)
    done = run(program("brisola"), "--check", cwd=tmp_path)
    assert findings(done.stdout, "keldra.lib") == [(1, "crcrlf"), (2, "nul"), (3, "lf")]
    assert b"1 NUL byte (00h) in menu place 3" in done.stdout


@pytest.mark.parametrize("pad", range(476, 516))
def test_fields_are_cut_alike_across_the_requests(program, tmp_path, pad):
    # A record's semicolons, its text after the sixth command field and its CR LF move
    # across the end of the first 512-byte request, one byte a case; a record of the same
    # name, in the other letter case, follows.
    library = (b"Ab;" + b"d" * pad + b";1;2;3;4;5;6;7;tail\r\n" + b"aB;again;x;\r\n"
               + b"C;c;" + b"y" * pad + b"\r\n")
    (tmp_path / "keldra.lib").write_bytes(library)
    lines = run(program("brisola"), "--check", cwd=tmp_path).stdout.splitlines()
    assert [line.split(b": warning: ")[0] for line in lines] == [b"keldra.lib:%d" % n
                                                                 for n in (1, 1, 2, 3, 3)]
    assert (b'keldra.lib:1: warning: more than six command fields (menu place 1): the programs'
            b' take the first six and ignore "7;tail"') in lines
    assert lines[1].startswith(b"keldra.lib:1: warning: the description is %d characters long"
                               b" (menu place 1)" % pad)
    assert (b'keldra.lib:2: warning: the name "aB" (menu place 2) is given again: brisola takes'
            b" the first, menu place 1 at line 1") in lines
    assert lines[3].startswith(b'keldra.lib:3: warning: text after the last ";" belongs to no'
                               b' field and is lost (menu place 3): "yyy')
    assert lines[4].startswith(b"keldra.lib:3: warning: no command line (menu place 3)")


@pytest.mark.parametrize("name,words", [("tarnwick", ["--check [LIBRARY]", "FILE:LINE: warning:",
                                                      "Esc leaves", "status 1"]),
                                        ("brisola", ["--check [LIBRARY]", "--list [LIBRARY]",
                                                     "FILE:LINE: warning:"])])
def test_the_usage_tells_of_check_list_and_esc(program, tmp_path, name, words):
    usage = run(program(name), "--help", cwd=tmp_path).stdout.decode()
    for text in words:
        assert text in usage.replace("\n", " "), text


# The check against a model of its line rules, on libraries of CR LF lines only: names of
# one letter case or another, blanks in names, empty names and lines, 0 to 10 semicolons,
# text after the last, the lines' lengths drawn so that the ends of the 512-byte requests
# fall anywhere in them. Short descriptions of plain letters, so that only these findings
# come; each library is checked with the processor's AVX2 and POPCNT and without them.
MODEL_NAMES = [b"Dup", b"DUP", b"dUp", b"a", b"A", b"x y", b"", b"[a]", b"{A}", b"@", b"`"]
NO_AVX2 = {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-AVX2,-POPCNT"}


def model_library(rng):
    lines = []
    for i in range(rng.choice([36, 60, 200, 700])):
        if rng.random() < 0.03:
            lines.append(b"")
            continue
        k = rng.random()
        name = (rng.choice(MODEL_NAMES) if k < 0.2 else b"N %d" % i if k < 0.25
                else rng.choice([b"mod", b"MOD"]) + b"%d" % rng.randint(0, 2 * i + 2))
        fields = [b"f" * rng.randint(0, 20) for _ in range(rng.choice([0, 1, 1, 2, 3, 4, 6, 7, 8, 9]))]
        line = b";".join([name] + fields)
        k = rng.random()
        lines.append(line + (b";" if k < 0.85 else b";tail" if k < 0.95 else b""))
    return lines


def model_findings(lines):
    """(line, kind, what) of each finding as the check gives them, in order: `what` the text
    that a finding of a record without command line or of a name given again ends with."""
    found, later, firsts = [], [], {}
    for place, line in enumerate(lines, 1):
        if place == 35:
            later.append((35, "past", ""))
        if not line:
            found.append((place, "emptyline", ""))
            continue
        fields = line.split(b";")
        taken = min(len(fields) - 1, 8)
        if taken == 0:
            found.append((place, "nosemi", ""))
            continue
        rest = b";".join(fields[taken:])
        if taken == 8 and b";" in rest:
            found.append((place, "six", ""))
        elif rest:
            found.append((place, "tail", ""))
        name = fields[0]
        if not name:
            found.append((place, "noname", ""))
        else:
            if b" " in name:
                found.append((place, "blank", ""))
            key = bytes(c - 32 if 97 <= c <= 122 else c for c in name)
            if key in firsts:
                later.append((place, "twice", f'the name "{name.decode()}" (menu place {place}) is'
                              f" given again: brisola takes the first, menu place {firsts[key]} at"
                              f" line {firsts[key]}"))
            else:
                firsts[key] = place
        if taken <= 2:
            found.append((place, "nocmd", f"no command line (menu place {place}): marking it, or"
                          " giving brisola its name, writes no line of it"))
    return sorted(found + later, key=lambda finding: finding[0])


@pytest.mark.parametrize("env", [{}, NO_AVX2], ids=["avx2", "no avx2"])
def test_the_check_follows_a_model_of_the_line_rules(program, tmp_path, env):
    rng = random.Random(31)
    for case in range(150):
        lines = model_library(rng)
        (tmp_path / "keldra.lib").write_bytes(b"".join(line + b"\r\n" for line in lines))
        done = run(program("brisola"), "--check", cwd=tmp_path, env=env)
        expected = model_findings(lines)
        assert done.returncode == (1 if expected else 0), case
        got = findings(done.stdout, "keldra.lib")
        assert got == [(line, kind) for line, kind, _ in expected], case
        texts = [text.split(b": warning: ", 1)[1].decode() for text in done.stdout.splitlines()]
        assert [t for t, (_, _, what) in zip(texts, expected) if what] == [w for *_, w in expected
                                                                          if w], case


def test_a_fifo_is_checked_as_a_plain_file_is(program, tmp_path):
    # A FIFO cannot be read twice: the names given twice are found on the one reading.
    library = (b"Dup;a;x;\r\n" + records(3000, 2) + b"DUP;b;\r\nM7;c;y;\r\nA B;d;\r\n"
               + b";e;z;\r\nlast;f;g")
    (tmp_path / "plain.lib").write_bytes(library)
    os.mkfifo(tmp_path / "fifo.lib")
    variables = {k: v for k, v in os.environ.items() if k != "KELDRA"}
    proc = subprocess.Popen([str(program("brisola")), "--check", "fifo.lib"], cwd=tmp_path,
                            env=variables, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    with open(tmp_path / "fifo.lib", "wb") as fifo:
        fifo.write(library)
    out, err = proc.communicate(timeout=60)
    plain = run(program("brisola"), "--check", "plain.lib", cwd=tmp_path)
    assert (proc.returncode, err) == (1, b"")
    assert out.replace(b"fifo.lib:", b"plain.lib:") == plain.stdout
    assert [kind for _, kind in findings(plain.stdout, "plain.lib")] == [
        "past", "nocmd", "twice", "twice", "blank", "nocmd", "noname", "tail", "nocmd"]
