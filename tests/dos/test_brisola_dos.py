"""BRISOLA.COM in DOSBox against the Linux build's brisola: the same library and words give
the same printed lines and the same keldra.bat, byte for byte; and the README's calling batch
file, `brisola %1` then `call keldra`, works inside DOS."""

import subprocess

from conftest import ROOT, host_file

SAMPLE = (ROOT / "examples" / "keldra.lib").read_bytes()


def module_names(library: bytes) -> list:
    return [line.split(b";", 1)[0].decode("ascii") for line in library.split(b"\r\n") if b";" in line]


def test_every_module_of_the_sample_library_gives_the_linux_build_s_output(
        dos_program, linux_program, dosbox, tmp_path):
    # Every module in other letter cases, a name that no module has, and no name at all.
    words = [name.lower() for name in module_names(SAMPLE)] + ["nosuch", ""]
    assert len(words) > 30
    linux = tmp_path / "linux"
    linux.mkdir()
    (linux / "keldra.lib").write_bytes(SAMPLE)
    expected = []
    for word in words:
        (linux / "keldra.bat").unlink(missing_ok=True)
        done = subprocess.run([str(linux_program("brisola")), *([word] if word else [])], cwd=linux,
                              env={"PATH": "/usr/bin:/bin"}, stdout=subprocess.PIPE, check=True)
        bat = linux / "keldra.bat"
        expected.append((done.stdout, bat.read_bytes() if bat.exists() else None))

    # One DOSBox session for all, from a batch file on drive F: each run's output and batch
    # file are saved to drive E:.
    dos = tmp_path / "dos"
    dos.mkdir()
    (dos / "keldra.lib").write_bytes(SAMPLE)
    saved = tmp_path / "saved"
    saved.mkdir()
    script = tmp_path / "script"
    script.mkdir()
    lines = []
    for k, word in enumerate(words):
        lines += [f"D:\\BRISOLA.COM {word} > E:\\OUT{k}.TXT",
                  f"if exist KELDRA.BAT copy KELDRA.BAT E:\\BAT{k}.TXT > NUL",
                  "if exist KELDRA.BAT del KELDRA.BAT"]
    (script / "ALL.BAT").write_bytes("".join(f"{line}\r\n" for line in [*lines, "exit"]).encode())
    dosbox({"c": dos, "d": dos_program("BRISOLA.COM").parent, "e": saved, "f": script},
           ["F:\\ALL.BAT"])
    for k, word in enumerate(words):
        printed, bat = expected[k]
        assert host_file(saved, f"OUT{k}.TXT").read_bytes() == printed, word
        copies = [p for p in saved.iterdir() if p.name.upper() == f"BAT{k}.TXT"]
        assert (copies[0].read_bytes() if copies else None) == bat, word


def test_the_readme_s_calling_batch_file_runs_the_module_inside_dos(dos_program, dosbox, tmp_path):
    (tmp_path / "keldra.lib").write_bytes(
        b"HELLO;Say hello;echo Hello from DOS> E:\\SAID.TXT;echo twice>> E:\\SAID.TXT;\r\n")
    (tmp_path / "run.bat").write_bytes(b"@echo off\r\nbrisola %1\r\ncall keldra\r\n")
    said = tmp_path / "said"
    said.mkdir()
    dosbox({"c": tmp_path, "d": dos_program("BRISOLA.COM").parent, "e": said},
           ["set PATH=Z:\\;D:\\", "command /c run hello > E:\\OUT.TXT"])
    assert host_file(said, "SAID.TXT").read_bytes() == b"Hello from DOS\r\ntwice\r\n"
    # brisola's banner, then the module's own lines (their output went to SAID.TXT).
    assert host_file(said, "OUT.TXT").read_bytes() == b"Quorvane - Brisola\r\n"
    # The batch file deleted itself after its one run.
    assert not [p for p in tmp_path.iterdir() if p.name.upper() == "KELDRA.BAT"]


def test_a_line_too_long_for_the_free_store_ends_in_the_error_stop(dos_program, dosbox, tmp_path):
    # The runner reads a matching line whole; 6,000 bytes outgrow the free store of the
    # .COM's segment, the text memory there (the other hosts take it), and the report
    # still has room.
    (tmp_path / "keldra.lib").write_bytes(b"BIG;d;echo " + b"y" * 6000 + b";\r\nOK;d;echo ok;\r\n")
    out = tmp_path / "out"
    out.mkdir()
    dosbox({"c": tmp_path, "d": dos_program("BRISOLA.COM").parent, "e": out},
           ["D:\\BRISOLA.COM big > E:\\BIG.TXT", "D:\\BRISOLA.COM ok > E:\\OK.TXT"])
    assert host_file(out, "BIG.TXT").read_bytes() == (
        b"Quorvane - Brisola\r\n\r\nOut of string space in module BRISOLA  at address 1200:0002\r\n")
    # The next run is whole: the stop ended the program, not DOS.
    assert host_file(out, "OK.TXT").read_bytes() == b"Quorvane - Brisola\r\n"
    assert host_file(tmp_path, "KELDRA.BAT").read_bytes() == b"echo ok\r\ndel keldra.bat\r\n"
