"""Installing the kit as users do: `make install` and `make uninstall` with PREFIX and
DESTDIR, `man` finding the pages, and the Debian package of `make deb` installed into and
removed from a throw-away root with dpkg."""

import gzip
import os
import pathlib
import re
import subprocess

import pytest

from built_programs import ROOT
from conftest import bin_dir, launcher, sanitized_build
from install_harness import INSTALLED, bash_complete, clean_env, files_under, make

EXAMPLE = ROOT / "examples" / "keldra.lib"


def run_brisola(program: pathlib.Path, library: pathlib.Path, cwd: pathlib.Path) -> bytes:
    """keldra.bat as the installed brisola writes it for module NETOFF."""
    done = subprocess.run(
        [*launcher(), str(program), "netoff"], cwd=cwd, env=clean_env(KELDRA=str(library)),
        stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
    )
    assert done.stdout == b"Quorvane - Brisola\r\n"
    return (cwd / "keldra.bat").read_bytes()


NETOFF_BATCH = (
    b"C:\\NET\\NET USE F: /DELETE\r\nC:\\NET\\NET USE G: /DELETE\r\nC:\\NET\\NET LOGOFF\r\n"
    b"del keldra.bat\r\n"
)


def heading_anchor(heading: str) -> str:
    """The anchor that a Markdown page gives a heading: lower case, punctuation dropped, each
    blank a hyphen."""
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def check_installed_readme(docs: pathlib.Path) -> None:
    """The README installed for users: the source's README without its source-only parts,
    every relative link naming an installed file, no make target and no developer page."""
    text = (docs / "README.md").read_text()
    source = (ROOT / "README.md").read_text()
    assert "<!--" not in text
    # The users' sections are there word for word.
    for heading in ["## Quick start", "### Keys", "## Windows", "## When things go wrong"]:
        assert heading in text
        section = source[source.index(heading):].split("\n## ", 1)[0]
        if "<!--" not in section:
            assert section in text, heading
    links = re.findall(r"\]\(([^)#][^)]*)\)", text)
    assert "doc/menu.png" in links
    for link in links:
        assert (docs / link).is_file(), link
    # A link within the page names a heading that the installed page keeps.
    anchors = {heading_anchor(h) for h in re.findall(r"^#+ (.*)$", text, re.M)}
    for anchor in re.findall(r"\]\(#([^)]*)\)", text):
        assert anchor in anchors, anchor
    assert not re.search(r"`make( [a-z-]+)?`|^    make ", text, re.M), "a make target"
    for page in ["CONTRIBUTING.md", "doc/design.md", "bench/README.md", "tools/"]:
        assert page not in text, page


def test_make_install_puts_every_file_below_destdir_and_prefix(tmp_path):
    stage = tmp_path / "stage"
    done = make("install", PREFIX="/opt/quorvane", DESTDIR=str(stage))
    assert done.returncode == 0, done.stderr
    assert files_under(stage) == {f"opt/quorvane/{f}" for f in INSTALLED}
    top = stage / "opt/quorvane"
    for program in ("bin/tarnwick", "bin/brisola"):
        assert os.access(top / program, os.X_OK)
    assert (top / "share/doc/quorvane/examples/keldra.lib").read_bytes() == EXAMPLE.read_bytes()
    check_installed_readme(top / "share/doc/quorvane")
    work = tmp_path / "work"
    work.mkdir()
    assert run_brisola(top / "bin/brisola", top / "share/doc/quorvane/examples/keldra.lib", work) == NETOFF_BATCH


def test_make_uninstall_removes_what_install_put_and_nothing_else(tmp_path):
    stage = tmp_path / "stage"
    assert make("install", PREFIX="/usr/local", DESTDIR=str(stage)).returncode == 0
    keep = [stage / "usr/local/bin/other", stage / "usr/local/share/doc/other/README"]
    for path in keep:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("not ours\n")
    done = make("uninstall", PREFIX="/usr/local", DESTDIR=str(stage))
    assert done.returncode == 0, done.stderr
    assert files_under(stage) == {"usr/local/bin/other", "usr/local/share/doc/other/README"}
    for folder in ("share/doc/quorvane", "share/quorvane"):
        assert not (stage / "usr/local" / folder).exists()
    # A second uninstall finds nothing to remove and still succeeds.
    assert make("uninstall", PREFIX="/usr/local", DESTDIR=str(stage)).returncode == 0


def test_man_finds_the_pages_of_an_install_in_home(tmp_path):
    home = tmp_path / "home"
    assert make("install", PREFIX=str(home / ".local")).returncode == 0
    env = {"HOME": str(home), "PATH": f"{home}/.local/bin:/usr/bin:/bin", "MANPAGER": "cat"}
    for page, section in (("tarnwick", "1"), ("brisola", "1"), ("keldra.lib", "5")):
        where = subprocess.run(["man", "-w", section, page], env=env, capture_output=True, text=True)
        assert where.stdout.strip() == f"{home}/.local/share/man/man{section}/{page}.{section}"
    shown = subprocess.run(
        ["man", "tarnwick"], env=dict(env, COLUMNS="80"), capture_output=True, text=True, timeout=60
    )
    assert shown.returncode == 0, shown.stderr
    text = re.sub(r".\x08", "", shown.stdout)
    assert re.search(r"NAME\s+tarnwick \S+ choose modules from a menu", text)
    assert "KELDRA" in text and "EXIT STATUS" in text


# ---------------------------------------------------------------- the Debian package


@pytest.fixture(scope="module")
def package(tmp_path_factory) -> pathlib.Path:
    """The .deb that `make deb` builds from the build under test."""
    done = make("deb")
    assert done.returncode == 0, done.stdout + done.stderr
    found = re.findall(r"package: (\S+\.deb) generated", done.stdout)
    assert len(found) == 1, done.stdout
    return pathlib.Path(found[0])


def deb_field(deb: pathlib.Path, name: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True).stdout.strip()


# Debian's architecture by the machine and flags of an ELF header, as readelf names them.
DEBIAN_ARCHITECTURES = {("Advanced Micro Devices X86-64", ""): "amd64", ("AArch64", ""): "arm64",
                        ("ARM", "hard-float ABI"): "armhf"}


def built_architecture() -> str:
    """The Debian architecture of the build under test, from its brisola's ELF header."""
    header = subprocess.run(["readelf", "-hW", str(bin_dir() / "brisola")], capture_output=True,
                            text=True, check=True).stdout
    machine = re.search(r"Machine:\s+(.+)", header).group(1).strip()
    flags = re.search(r"Flags:\s+(.*)", header).group(1)
    for (name, flag), arch in DEBIAN_ARCHITECTURES.items():
        if machine == name and flag in flags:
            return arch
    raise AssertionError(f"no Debian architecture for {machine} ({flags})")


def test_package_metadata(package):
    arch = built_architecture()
    assert package.name == f"quorvane_{deb_field(package, 'Version')}_{arch}.deb"
    assert deb_field(package, "Package") == "quorvane"
    assert deb_field(package, "Architecture") == arch
    assert deb_field(package, "Section") == "utils"
    assert deb_field(package, "Priority") == "optional"
    assert re.fullmatch(r"[^<>]+ <[^<>@\s]+@[^<>@\s]+>", deb_field(package, "Maintainer"))
    description = deb_field(package, "Description").splitlines()
    assert description[0] == "DOS batch files from a library of command snippets"
    assert any("tarnwick" in line for line in description[1:])
    assert description[1].strip() != description[0]
    for field in ("Depends", "Pre-Depends", "Recommends"):
        assert deb_field(package, field) == ""
    assert re.fullmatch(r"[0-9][0-9A-Za-z.+~-]*", deb_field(package, "Version"))


def packaged(relative: str) -> str:
    """The path in the package of a file that `make install` puts at `relative`: man pages
    compressed, zsh's completion where Debian's zsh reads those of packages, and the
    licence as the copyright file."""
    if relative.startswith("share/man/"):
        return f"usr/{relative}.gz"
    if relative == "share/doc/quorvane/LICENSE":
        return "usr/share/doc/quorvane/copyright"
    return "usr/" + relative.replace("share/zsh/site-functions/", "share/zsh/vendor-completions/")


# What only the package holds: the changelog of the native package and lintian's overrides.
PACKAGE_ONLY = {"usr/share/doc/quorvane/changelog.gz", "usr/share/lintian/overrides/quorvane"}


def test_package_holds_what_make_install_installs_with_the_man_pages_compressed(package):
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(package)], capture_output=True)
    names = subprocess.run(["tar", "-t"], input=listing.stdout, capture_output=True).stdout.decode()
    files = {n.removeprefix("./") for n in names.splitlines() if not n.endswith("/")}
    assert files == {packaged(f) for f in INSTALLED} | PACKAGE_ONLY


def is_static(program: pathlib.Path) -> bool:
    """No program interpreter (dynamic loader) in the ELF program headers."""
    headers = subprocess.run(["readelf", "-lW", str(program)], capture_output=True, text=True)
    assert headers.returncode == 0, headers.stderr
    return "INTERP" not in headers.stdout


def dpkg(root: pathlib.Path, *args: str) -> subprocess.CompletedProcess:
    """dpkg on the throw-away root: its files under root, its database in root/var/lib/dpkg."""
    env = clean_env(PATH="/usr/sbin:/usr/bin:/sbin:/bin")
    command = [
        "dpkg", f"--instdir={root}", f"--admindir={root}/var/lib/dpkg", "--log=/dev/null",
        "--force-not-root", "--force-script-chrootless", *args,
    ]
    # The package of a cross build (arm64, armhf) is not for this machine's dpkg.
    if launcher():
        command.insert(1, "--force-architecture")
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)


def test_package_installs_into_a_root_works_and_removes_cleanly(package, tmp_path):
    root = tmp_path / "root"
    admin = root / "var/lib/dpkg"
    for folder in ("info", "updates", "triggers"):
        (admin / folder).mkdir(parents=True)
    (admin / "status").write_text("")
    done = dpkg(root, "-i", str(package))
    assert done.returncode == 0, done.stdout + done.stderr
    status = dpkg(root, "--status", "quorvane")
    assert "Status: install ok installed" in status.stdout

    installed = files_under(root / "usr")
    assert installed == {f.removeprefix("usr/") for f in {packaged(f) for f in INSTALLED} | PACKAGE_ONLY}
    listed = set(dpkg(root, "-L", "quorvane").stdout.split())
    assert {f"/{packaged(f)}" for f in INSTALLED} | {f"/{f}" for f in PACKAGE_ONLY} <= listed
    page = gzip.decompress((root / "usr/share/man/man1/brisola.1.gz").read_bytes())
    assert page == (ROOT / "man/brisola.1").read_bytes()
    work = tmp_path / "work"
    work.mkdir()
    library = root / "usr/share/doc/quorvane/examples/keldra.lib"
    assert run_brisola(root / "usr/bin/brisola", library, work) == NETOFF_BATCH
    # The packaged completion finds its reader of module names where the package put it.
    assert bash_complete(root / "usr", work, ["brisola", "net"], keldra=str(library)) == ["NET", "NETOFF"]

    done = dpkg(root, "--purge", "quorvane")
    assert done.returncode == 0, done.stdout + done.stderr
    assert files_under(root / "usr") == set()
    assert dpkg(root, "--status", "quorvane").returncode != 0


def test_packaged_programs_need_no_library(package, tmp_path):
    if sanitized_build():
        pytest.skip("the sanitizer build links the programs dynamically")
    out = tmp_path / "out"
    subprocess.run(["dpkg-deb", "-x", str(package), str(out)], check=True)
    for program in ("tarnwick", "brisola"):
        assert is_static(out / "usr/bin" / program), program


def sections(program: pathlib.Path) -> set:
    """The names of the ELF sections of `program`."""
    listing = subprocess.run(["readelf", "-SW", str(program)], capture_output=True, text=True)
    assert listing.returncode == 0, listing.stderr
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", listing.stdout, re.M))


def test_cmake_install_installs_the_same_stripped_programs_as_make_install(tmp_path):
    assert make("install", PREFIX=str(tmp_path / "make")).returncode == 0
    done = subprocess.run(["cmake", "--install", str(bin_dir()), "--prefix", str(tmp_path / "cmake")],
                          env=clean_env(), capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert files_under(tmp_path / "cmake") == INSTALLED
    for program in ("bin/tarnwick", "bin/brisola"):
        built = sections(bin_dir() / pathlib.Path(program).name)
        assert {".symtab", ".comment"} <= built, "the build folder's program is not stripped"
        for top in ("make", "cmake"):
            assert not {".symtab", ".strtab", ".comment"} & sections(tmp_path / top / program)
        assert (tmp_path / "make" / program).read_bytes() == (tmp_path / "cmake" / program).read_bytes()


@pytest.mark.parametrize("prefix, zsh", [("/usr", "vendor-completions"), ("/usr/", "vendor-completions"),
                                         ("/usr/local", "site-functions"), ("/opt/usr", "site-functions")])
def test_zsh_completion_goes_where_debians_zsh_reads_it_and_uninstall_finds_it(tmp_path, prefix, zsh):
    stage = tmp_path / "stage"
    assert make("install", PREFIX=prefix, DESTDIR=str(stage)).returncode == 0
    top = prefix.strip("/")
    wanted = {f"{top}/" + f.replace("site-functions", zsh) for f in INSTALLED}
    assert files_under(stage) == wanted
    done = make("uninstall", PREFIX=prefix, DESTDIR=str(stage))
    assert done.returncode == 0, done.stderr
    assert files_under(stage) == set()


def test_lintian_reports_no_error_or_warning_on_the_package(package):
    if sanitized_build():
        pytest.skip("the sanitizer build's programs are linked to its run-time libraries")
    done = subprocess.run(["lintian", "--fail-on", "error,warning", "--info", "--pedantic", str(package)],
                          env=clean_env(), capture_output=True, text=True, timeout=300)
    tags = [line for line in done.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
    assert done.returncode == 0 and not [t for t in tags if t[0] in "EW"], done.stdout + done.stderr
    # Not even the notes of an unneeded .comment section or an override that matches nothing.
    assert tags == [], done.stdout


def package_file(package: pathlib.Path, path: str) -> bytes:
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(package)], capture_output=True, check=True)
    done = subprocess.run(["tar", "-xO", f"./{path}"], input=listing.stdout, capture_output=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_package_copyright_is_the_licence_in_debians_machine_readable_format(package):
    text = package_file(package, "usr/share/doc/quorvane/copyright").decode()
    header, files = text.split("\n\n", 1)
    assert header.splitlines()[0] == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    assert "Upstream-Name: quorvane" in header.splitlines()
    lines = files.splitlines()
    assert lines[:3] == ["Files: *", "Copyright: 2026 the Quorvane authors", "License: Expat"]
    body = "\n".join("" if line == " ." else line.removeprefix(" ") for line in lines[3:])
    licence = (ROOT / "LICENSE").read_text()
    assert "Copyright (c) 2026 the Quorvane authors" in licence and licence.startswith("MIT License")
    assert licence.endswith("\n" + body + "\n") and body.startswith("Permission is hereby granted")


def test_package_changelog_is_the_native_packages_and_names_its_version(package, tmp_path):
    changelog = tmp_path / "changelog"
    changelog.write_bytes(gzip.decompress(package_file(package, "usr/share/doc/quorvane/changelog.gz")))
    parsed = subprocess.run(["dpkg-parsechangelog", "-l", str(changelog)], capture_output=True, text=True)
    assert parsed.returncode == 0, parsed.stderr
    fields = dict(line.split(": ", 1) for line in parsed.stdout.splitlines() if ": " in line)
    assert fields["Source"] == "quorvane"
    assert fields["Version"] == deb_field(package, "Version")
    assert fields["Maintainer"] == deb_field(package, "Maintainer")
    overrides = package_file(package, "usr/share/lintian/overrides/quorvane").decode()
    assert re.search(r"^# .*statically", overrides, re.M | re.I), "the override gives its reason"
    assert "statically-linked-binary [usr/bin/tarnwick]" in overrides
