#!/usr/bin/python3
"""Writes the seed corpus of each fuzz target into tests/fuzz/corpus/TARGET/: inputs that
reach the hard parts from the first run on. Libraries of several KB whose records, line
ends and wanted names fall across the 512-byte requests; screens with many changes; key
sequences of each kind in pieces; names of every shape. The same seeds each time (a fixed
random seed), so the files change only when this script does.

Usage: tests/fuzz/seeds.py   (then commit tests/fuzz/corpus/)
"""

import pathlib
import random
import shutil

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
REQUEST = 512


def library(rng: random.Random, size: int, name: bytes, near: list) -> bytes:
    """Records up to about `size` bytes, with `name`'s record (and look-alikes) starting a
    few bytes around each offset of `near`, and the line ends and bytes that line reading
    treats apart here and there."""
    ends = [b"\r\n"] * 12 + [b"\r", b"\n", b"\n\r", b"\r\r\n"]
    out = bytearray()
    marks = sorted(near)
    m = 0
    while len(out) < size:
        if m < len(marks) and len(out) >= marks[m] - rng.randint(0, 40):
            record = rng.choice([name, name.lower(), name + b"X", name[:-1]]) + b";found;echo hit;"
            m += 1
        else:
            words = b"".join(rng.choice([b"echo ", b"copy ", b"del ", b"c:\\dos\\", b"x"])
                             for _ in range(rng.randint(1, 12)))
            record = b"M%d;Module;%s;" % (rng.randint(0, 9999), words)
        if rng.random() < 0.03:
            record += rng.choice([b"\x00", b"\x1a", b"\xff", b";;;;;;;;;"])
        out += record + rng.choice(ends)
    if rng.random() < 0.5:
        out += b"\x1a" + name + b";after the end;\r\n"
    return bytes(out)


def line_passer(rng: random.Random) -> dict:
    seeds = {}
    names = [b"WANTED", b"A", b"BACKUP", b"M1", b"ZZZZZZZZ", b"\xe9T\xe9"]
    for n, size in enumerate([1500, 2600, 4000, 6000, 8000, 12000]):
        name = names[n % len(names)]
        near = [REQUEST * k for k in range(1, size // REQUEST + 1)]
        for room in (0, 9, 31):
            head = bytes([((room << 3) | (len(name) - 1)) & 0xff])
            seeds[f"across_requests_{size}_{room}"] = head + name + library(rng, size, name, near)
    # A line longer than a request, and one that ends exactly at a request's end.
    long_line = b"M1;" + b"x" * 1400 + b";\r\nWANTED;w;echo w;\r\n"
    seeds["line_longer_than_a_request"] = bytes([5]) + b"WANTED" + long_line
    exact = b"M1;" + b"y" * (REQUEST - 5) + b"\r\n" + b"WANTED;w;\r\n"
    seeds["line_ends_at_a_request_end"] = bytes([5]) + b"WANTED" + exact
    return seeds


def text_files(rng: random.Random) -> dict:
    seeds = {}
    for size in (900, 2000, 5000, 9000):
        near = [REQUEST * k for k in range(1, size // REQUEST + 1)]
        seeds[f"library_{size}"] = library(rng, size, b"WANTED", near)
    seeds["cr_at_each_request_end"] = b"".join(b"M;" + b"z" * (REQUEST - 3) + b"\r" for _ in range(6))
    seeds["lf_cr_pairs"] = b"A;a;\n\rB;b;\r\n\rC;c;\n" * 200
    return seeds


def renderer(rng: random.Random) -> dict:
    seeds = {}
    for n in range(12):
        size = rng.choice([600, 1500, 3000, 4000])
        data = bytearray(rng.randrange(256) for _ in range(size))
        data[0] = rng.choice([1, 4])   # 25 rows
        data[1] = rng.choice([1, 2, 3])  # cells known
        # Most strokes, each of codes from the input (kind 3) or a frame line (kind 1).
        for at in range(2, min(size, 400), 5):
            data[at] = 15
        seeds[f"many_changes_{n}"] = bytes(data)
    seeds["unknown_terminal"] = bytes([0, 0]) + bytes(rng.randrange(256) for _ in range(2000))
    return seeds


def key_decoder(rng: random.Random) -> dict:
    legacy = [b"\x1b[A", b"\x1bOA", b"\x1b[1;5A", b"\x1b[3~", b"\x1b[15;2~", b"\t", b"\r",
              b"\x1b", b"\x1b[200~", b"\x1b[201~", b"a", b"\x7f", b"\x1b[?1;2c", b"\x1bO"]
    kitty = [b"\x1b[57419u", b"\x1b[9;129u", b"\x1b[13u", b"\x1b[57407;129u", b"\x1b[?0u",
             b"\x1b[?62;c", b"\x1b[97;5u", b"\x1b[1;2A", b"\x1b[27u"]
    seeds = {}
    for n in range(10):
        control = rng.randrange(256)
        pool = kitty + legacy if control & 1 else legacy
        seeds[f"sequences_{n}"] = bytes([control]) + b"".join(
            rng.choice(pool) for _ in range(rng.randint(20, 200)))
    seeds["paste_with_keys"] = bytes([4 | (7 << 3)]) + b"\x1b[200~\t\r\x1b[A\x1b[201~\t" * 20
    return seeds


def names(rng: random.Random) -> dict:
    shapes = [b"keldra.lib", b"KELDRA.LIB", b"Dir/File.Txt", b"dir\\FILE.TXT", b"./Dir/../dir//",
              b"C:keldra.bat", b"CON", b"nul.txt", b"COM1:", b"LPT3", b"PIPE:", b"..", b"a" * 300,
              b"Dir/./File.Txt", b"/tmp/x", b"\\\\server\\share\\f", b"x:", b"a\x01b", b"*?"]
    seeds = {f"shape_{n}": shape for n, shape in enumerate(shapes)}
    for n in range(6):
        seeds[f"joined_{n}"] = b"/".join(rng.choice(shapes) for _ in range(rng.randint(2, 8)))
    return seeds


def library_check(rng: random.Random) -> dict:
    """Libraries with each pitfall of the format, several KB long, so that records, line
    ends and the pitfalls fall across the 512-byte requests."""
    seeds = {}
    for size in (1500, 4000, 9000):
        near = [REQUEST * k for k in range(1, size // REQUEST + 1)]
        seeds[f"library_{size}"] = library(rng, size, b"WANTED", near)
    records = [b"HELLO;Say hello;echo hi;", b"hello;again;echo twice;", b";no name;echo x;",
               b"TWO WORDS;blank in the name;echo y;", b"LONG;" + b"d" * 60 + b";echo z;",
               b"UTF;caf\xc3\xa9 cr\xc3\xa8me;echo u;", b"LOST;desc;echo a;echo b",
               b"MANY;desc;1;2;3;4;5;6;7;8;", b"EMPTY;nothing to run;", b"NUL;a\x00b;echo n;"]
    for n, end in enumerate([b"\r\n", b"\n", b"\r\r\n", b"\r"]):
        body = b"".join(rng.choice(records) + end for _ in range(60))
        seeds[f"pitfalls_{n}"] = (b"\xef\xbb\xbf" if n == 1 else b"") + body
    seeds["ctrl_z_before_the_end"] = b"A;a;echo a;\r\n\x1aB;b;echo b;\r\n" * 40
    seeds["line_longer_than_requests"] = b"BIG;big;" + b"x" * 3000 + b";\r\nA;a;echo a;\r\n"
    return seeds


def main() -> None:
    rng = random.Random(20260104)
    targets = {"fuzz_line_passer": line_passer, "fuzz_text_files": text_files,
               "fuzz_renderer": renderer, "fuzz_key_decoder": key_decoder, "fuzz_names": names,
               "fuzz_library_check": library_check}
    for target, make in targets.items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in make(rng).items():
            (folder / name).write_bytes(data)
        print(f"{folder}: {len(list(folder.iterdir()))} seeds")


if __name__ == "__main__":
    main()
