"""brisola's look-up against a model of line reading and the look-up, on many generated
libraries full of what line reading treats apart (CR, LF, 00h, 1Ah, LF CR, CR alone)
and of lines that begin like the wanted name, in every case and across every 512-byte
request boundary."""

import random
import subprocess

import pytest

# Every test once for each way the search passes lines (conftest.each_passer).
pytestmark = pytest.mark.usefixtures("each_passer")

DEL = b"del keldra.bat\r\n"


def model_lines(data: bytes) -> list:
    """The lines that line reading delivers."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    lines, i = [], 0
    while i < len(data):
        line, lf_mark = bytearray(), False
        while i < len(data):
            b = data[i]
            i += 1
            if b == 0x00:
                lf_mark = False
            elif b == 0x0A:
                line.append(b)
                lf_mark = True
            elif b == 0x0D and lf_mark:
                line.append(b)
                lf_mark = False
            elif b == 0x0D:
                if i < len(data) and data[i] == 0x0A:
                    i += 1
                break
            else:
                line.append(b)
                lf_mark = False
        lines.append(bytes(line))
    return lines


def model_batch(data: bytes, name: bytes) -> bytes:
    """keldra.bat as the look-up writes it: the first record whose name field, a-z
    upper-cased, is `name`."""
    for line in model_lines(data):
        fields = line.split(b";")[:-1][:8]
        if not fields:
            continue
        folded = bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in fields[0])
        if folded == name:
            return b"".join(f + b"\r\n" for f in fields[2:]) + DEL
    return DEL


PIECES = [b"WANTED", b"wanted", b"WaNtEd", b"WANTE", b"WANTEDX", b"W", b"w", b";", b";;",
          b"\r\n", b"\r\n", b"\r\n", b"\r", b"\n", b"\n\r", b"\r\r\n", b"\x00", b"echo",
          b" x ", b"DOOM.EXE", b"\t", b"\xe4", b"WANTED;found it;echo hit;"]


def generated(rng: random.Random) -> bytes:
    out = bytearray()
    size = rng.choice([200, 700, 1500, 5000, 20000])
    while len(out) < size:
        kind = rng.random()
        if kind < 0.6:  # an ordinary record
            out += b"M%d;Module;echo %d;\r\n" % (rng.randrange(1000), rng.randrange(10))
        elif kind < 0.97:
            out += rng.choice(PIECES)
        else:  # a long line, over one or two requests
            out += b"L" + b"y" * rng.choice([511, 513, 1030, 3000]) + b";\r\n"
    if rng.random() < 0.1:
        out[rng.randrange(len(out))] = 0x1A
    return bytes(out)


@pytest.mark.parametrize("seed", range(12))
def test_brisola_search_agrees_with_line_reading(program, tmp_path, seed):
    rng = random.Random(seed)
    for case in range(40):
        data = generated(rng)
        (tmp_path / "keldra.lib").write_bytes(data)
        (tmp_path / "keldra.bat").unlink(missing_ok=True)
        done = subprocess.run([str(program("brisola")), "wanted"], cwd=tmp_path,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        assert done.returncode == 0 and done.stderr == b""
        assert done.stdout == b"Quorvane - Brisola\r\n", (seed, case)
        wanted = model_batch(data, b"WANTED")
        assert (tmp_path / "keldra.bat").read_bytes() == wanted, (seed, case, data)


BOUNDARY_PATTERNS = [b"\n\r\nWANTED;bad;echo bad;\r\n", b"\r\nWANTED;hit;echo hit;\r\n",
                     b"x\n\rWANTED;bad;echo bad;\r\n", b"\x00WANTED;nul;echo nul;\r\n",
                     b"\rWANTED;cr;echo cr;\r\n", b"\r\n\r\nwanted;low;echo low;\r\n",
                     b"\nWANTED;lf;echo lf;\r\n", b"W\r\nWANTED;after;echo after;\r\n",
                     b"\x1aWANTED;never;echo never;\r\n", b"\r\r\nWANTED;crcr;echo crcr;\r\n"]


@pytest.mark.parametrize("pattern", BOUNDARY_PATTERNS)
def test_brisola_search_across_a_request_boundary(program, tmp_path, pattern):
    """Each pattern at each place around the end of the first, second and third request."""
    filler = b"".join(b"M%03d;Module;echo %03d;\r\n" % (m, m) for m in range(200))
    for boundary in (512, 1024, 1536):
        for shift in range(-6, 7):
            cut = boundary + shift - 1
            data = filler[:cut] + pattern + b"WANTED;last;echo last;\r\n"
            (tmp_path / "keldra.lib").write_bytes(data)
            (tmp_path / "keldra.bat").unlink(missing_ok=True)
            subprocess.run([str(program("brisola")), "wanted"], cwd=tmp_path, check=True,
                           stdout=subprocess.DEVNULL, timeout=30)
            assert (tmp_path / "keldra.bat").read_bytes() == model_batch(data, b"WANTED"), (
                boundary, shift)
