"""The release that `make release` writes into dist/ ($KELDRA_DIST; make check-release
runs these tests on a release built in a fresh clone): every download named by the version,
their sums, archives of fixed bytes (sorted names, owner 0, the last commit's time), and each
Linux tarball unpacked and installed with its install.sh as a user does, its programs run
(under qemu-user for ARM) and its man pages read by man -l."""

import gzip
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import tarfile
import time
import zipfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/e2e"))
from install_harness import INSTALLED, bash_complete, clean_env, files_under  # noqa: E402

VERSION = (ROOT / "VERSION").read_text().strip()
# Each Linux build: its name in the tarball, Debian's architecture, readelf's machine and
# the qemu-user that starts it here (none: this machine's own).
LINUX = {
    "x86_64": ("amd64", "Advanced Micro Devices X86-64", None),
    "arm64": ("arm64", "AArch64", "qemu-aarch64-static"),
    "armhf": ("armhf", "ARM", "qemu-arm-static"),
}
DOWNLOADS = (
    [f"quorvane-{VERSION}-linux-{arch}.tar.gz" for arch in LINUX]
    + [f"quorvane_{VERSION}_{deb}.deb" for deb, _, _ in LINUX.values()]
    + [f"quorvane-{VERSION}-win64.zip", f"quorvane-{VERSION}-dos.zip"]
)
NETOFF_BATCH = (
    b"C:\\NET\\NET USE F: /DELETE\r\nC:\\NET\\NET USE G: /DELETE\r\nC:\\NET\\NET LOGOFF\r\n"
    b"del keldra.bat\r\n"
)


@pytest.fixture(scope="session")
def dist() -> pathlib.Path:
    folder = pathlib.Path(os.environ.get("KELDRA_DIST", ROOT / "dist"))
    if not (folder / "SHA256SUMS").is_file():
        pytest.fail(f"{folder} holds no release; run make release")
    return folder


@pytest.fixture(scope="session")
def epoch() -> int:
    """SOURCE_DATE_EPOCH of the release: the one given, or the time of the tree's last commit."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    done = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"], capture_output=True,
                          text=True, check=True)
    return int(done.stdout)


def test_sha256sums_names_every_download_once_with_its_sum(dist):
    lines = (dist / "SHA256SUMS").read_text().splitlines()
    sums = dict(reversed(line.split("  ", 1)) for line in lines)
    assert len(lines) == len(sums) and sorted(sums) == sorted(DOWNLOADS)
    assert sorted(p.name for p in dist.iterdir()) == sorted(DOWNLOADS + ["SHA256SUMS"])
    for name, digest in sums.items():
        assert hashlib.sha256((dist / name).read_bytes()).hexdigest() == digest, name


def test_every_document_names_the_version_of_VERSION():
    # The version is written once, in VERSION; the texts that quote it must agree.
    texts = [ROOT / "README.md", ROOT / "doc/design.md", ROOT / "doc/windows-readme.txt",
             *sorted((ROOT / "man").iterdir())]
    found = {}
    for text in texts:
        for version in re.findall(r"[Qq]uorvane[ _-](\d+\.\d+)\b", text.read_text()):
            found.setdefault(version, set()).add(text.name)
    assert VERSION in found and set(found) == {VERSION}, found


# ---------------------------------------------------------------- the Linux tarballs


def tarball(dist, arch) -> tuple:
    name = f"quorvane-{VERSION}-linux-{arch}"
    return dist / f"{name}.tar.gz", name


@pytest.mark.parametrize("arch", LINUX)
def test_tarball_is_one_folder_sorted_owned_by_root_at_the_commits_time(dist, epoch, arch):
    path, name = tarball(dist, arch)
    data = path.read_bytes()
    # gzip -n: no file name (FLG.FNAME) and no time in the header.
    assert data[:3] == b"\x1f\x8b\x08" and not data[3] & 0x08 and data[4:8] == b"\0\0\0\0"
    with tarfile.open(path) as archive:
        members = archive.getmembers()
    names = [m.name for m in members]
    assert names[0] == name and members[0].isdir()
    assert all(n.startswith(name + "/") for n in names[1:])
    # Sorted by name, each folder before what it holds.
    assert names == sorted(names, key=lambda n: n.split("/"))
    for member in members:
        assert (member.uid, member.gid, member.uname, member.gname) == (0, 0, "", ""), member.name
        assert member.mtime == epoch, member.name
        wanted = 0o755 if member.isdir() or "/bin/" in member.name or member.name.endswith("install.sh") else 0o644
        assert member.issym() or member.mode == wanted, (member.name, oct(member.mode))
    files = {n.removeprefix(name + "/") for n, m in zip(names, members) if not m.isdir()}
    assert files == INSTALLED | {"install.sh", "README.md", "LICENSE"}
    links = {m.name.removeprefix(name + "/"): m.linkname for m in members if m.issym()}
    assert links == {"README.md": "share/doc/quorvane/README.md", "LICENSE": "share/doc/quorvane/LICENSE"}


def unpack(dist, arch, tmp_path) -> pathlib.Path:
    path, name = tarball(dist, arch)
    tmp_path.mkdir(parents=True, exist_ok=True)
    subprocess.run(["tar", "-xzf", str(path), "-C", str(tmp_path)], check=True)
    return tmp_path / name


def run(launch, program, *args, cwd, **env) -> subprocess.CompletedProcess:
    return subprocess.run([*launch, str(program), *args], cwd=cwd, env=clean_env(**env),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def elf_machine(program: pathlib.Path) -> tuple:
    """readelf's machine of `program`, and whether it names a program interpreter."""
    header = subprocess.run(["readelf", "-hlW", str(program)], capture_output=True, text=True, check=True).stdout
    return re.search(r"Machine:\s+(.+)", header).group(1).strip(), "INTERP" in header


@pytest.mark.parametrize("arch", LINUX)
def test_tarball_installs_under_a_prefix_and_its_programs_and_pages_work(dist, arch, tmp_path):
    folder = unpack(dist, arch, tmp_path / "unpacked")
    prefix = tmp_path / "home/opt/quorvane"
    done = subprocess.run(["sh", "./install.sh", str(prefix)], cwd=folder, env=clean_env(PATH="/usr/bin:/bin"),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert f"{len(INSTALLED)} files installed under {prefix}" in done.stdout
    assert f"{prefix}/bin is not on your PATH" in done.stdout
    assert files_under(prefix) == INSTALLED
    assert (prefix / "share/doc/quorvane/README.md").read_bytes() == (folder / "README.md").read_bytes()

    _, machine, qemu = LINUX[arch]
    launch = [qemu] if qemu else []
    for program in ("brisola", "tarnwick"):
        assert elf_machine(prefix / "bin" / program) == (machine, False), "a static program of its machine"
        assert os.access(prefix / "bin" / program, os.X_OK)
    work = tmp_path / "work"
    work.mkdir()
    library = prefix / "share/doc/quorvane/examples/keldra.lib"
    done = run(launch, prefix / "bin/brisola", "netoff", cwd=work, KELDRA=str(library))
    assert (done.returncode, done.stdout) == (0, b"Quorvane - Brisola\r\n"), done.stderr
    assert (work / "keldra.bat").read_bytes() == NETOFF_BATCH
    assert run(launch, prefix / "bin/brisola", "--version", cwd=work).stdout == f"Quorvane {VERSION}\n".encode()
    shown = run(launch, prefix / "bin/tarnwick", "--help", cwd=work)
    assert shown.returncode == 0 and shown.stdout.startswith(b"Usage: tarnwick [BATCHFILE]\n"), shown
    assert b"tarnwick(1)" in shown.stdout and shown.stderr == b""

    for page, title in (("man1/tarnwick.1", "tarnwick"), ("man1/brisola.1", "brisola"),
                        ("man5/keldra.lib.5", "keldra.lib")):
        read = subprocess.run(["man", "-l", str(prefix / "share/man" / page)], capture_output=True, text=True,
                              env=clean_env(MANPAGER="cat", COLUMNS="80", MANWIDTH="80"), timeout=60)
        assert read.returncode == 0 and read.stderr == "", read.stderr
        text = re.sub(r".\x08", "", read.stdout)
        assert re.search(rf"NAME\s+{re.escape(title)} \S+ \w", text), text[:400]
    # The installed completion finds the names through the brisola that install.sh put in
    # place; it runs that program itself, which only qemu runs here for another machine.
    if not qemu:
        assert bash_complete(prefix, work, ["brisola", "net"], keldra=str(library)) == ["NET", "NETOFF"]


@pytest.mark.parametrize("how, prefix, zsh", [
    ("HOME, no PREFIX", "~/.local", "site-functions"),
    ("PREFIX in the environment", "/srv/q/", "site-functions"),
    ("DESTDIR with PREFIX /usr", "/usr", "vendor-completions"),
])
def test_install_sh_takes_its_prefix_as_make_install_does(dist, tmp_path, how, prefix, zsh):
    folder = unpack(dist, "x86_64", tmp_path / "unpacked")
    home = tmp_path / "home"
    env = clean_env(HOME=str(home), PATH="/usr/bin:/bin")
    env.pop("PREFIX", None)
    if how.startswith("HOME"):
        top = home / ".local"
    elif how.startswith("PREFIX"):
        env["DESTDIR"] = str(tmp_path / "stage")
        env["PREFIX"] = prefix
        top = tmp_path / "stage/srv/q"
    else:
        env["DESTDIR"] = str(tmp_path / "stage")
        env["PREFIX"] = prefix
        top = tmp_path / "stage/usr"
    for _ in range(2):  # a second install over the first replaces its files
        done = subprocess.run(["./install.sh"], cwd=folder, env=env, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
    assert files_under(top) == {f.replace("site-functions", zsh) for f in INSTALLED}
    assert (top / "bin/brisola").read_bytes() == (folder / "bin/brisola").read_bytes()


def test_install_sh_refuses_a_relative_prefix(dist, tmp_path):
    folder = unpack(dist, "x86_64", tmp_path)
    done = subprocess.run(["./install.sh", "here"], cwd=folder, env=clean_env(), capture_output=True, text=True)
    assert done.returncode == 2 and "absolute" in done.stderr
    assert not (folder / "here").exists()


# ---------------------------------------------------------------- the packages and the zip


def deb_field(deb: pathlib.Path, name: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True).stdout.strip()


@pytest.mark.parametrize("arch", LINUX)
def test_package_is_dpkg_debs_at_the_commits_time_with_the_tarballs_programs(dist, epoch, arch, tmp_path):
    deb = dist / f"quorvane_{VERSION}_{LINUX[arch][0]}.deb"
    assert (deb_field(deb, "Architecture"), deb_field(deb, "Version")) == (LINUX[arch][0], VERSION)
    members = subprocess.run(["ar", "tv", str(deb)], capture_output=True, text=True, check=True).stdout
    stamp = time.strftime("%b %e %H:%M %Y", time.gmtime(epoch))
    assert [line.split()[-1] for line in members.splitlines()] == ["debian-binary", "control.tar.xz", "data.tar.xz"]
    assert all(stamp in line for line in members.splitlines()), members
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], capture_output=True, check=True).stdout
    (tmp_path / "data.tar").write_bytes(listing)
    with tarfile.open(tmp_path / "data.tar") as data:
        entries = data.getmembers()
    assert all((m.uname, m.gname, m.mtime) == ("root", "root", epoch) for m in entries)
    subprocess.run(["dpkg-deb", "-x", str(deb), str(tmp_path / "deb")], check=True)
    folder = unpack(dist, arch, tmp_path / "tar")
    for program in ("brisola", "tarnwick"):
        assert (tmp_path / "deb/usr/bin" / program).read_bytes() == (folder / "bin" / program).read_bytes()
    page = gzip.decompress((tmp_path / "deb/usr/share/man/man1/brisola.1.gz").read_bytes())
    assert page == (folder / "share/man/man1/brisola.1").read_bytes()


def test_zip_has_fixed_times_no_extra_fields_and_names_in_order(dist, epoch):
    name = f"quorvane-{VERSION}-win64"
    with zipfile.ZipFile(dist / f"{name}.zip") as archive:
        entries = archive.infolist()
        sums = archive.read(f"{name}/SHA256SUMS").decode()
        programs = {e.filename: archive.read(e) for e in entries if e.filename.endswith(".exe")}
    names = [e.filename for e in entries]
    assert names[0] == f"{name}/" and names[1:] == sorted(names[1:])
    # DOS times: two-second steps (zip takes an odd second up to the next), here read in UTC
    # as they were written.
    when = time.gmtime(epoch + epoch % 2)[:6]
    for entry in entries:
        assert entry.extra == b"" and entry.date_time == when, entry.filename
        assert entry.external_attr >> 16 in (0o40755, 0o100755, 0o100644), (entry.filename, oct(entry.external_attr))
    for program, data in programs.items():
        assert data[:2] == b"MZ"
        assert f"{hashlib.sha256(data).hexdigest()}  {program.rsplit('/', 1)[1]}" in sums.splitlines()
