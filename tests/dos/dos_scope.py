"""A pytest plugin for the runner's Linux end-to-end tables run against the DOS program in
DOSBox (KELDRA_BIN=build-dos/dos-bin, whose programs start BRISOLA.COM through
tests/dos/dos_run): the cases that a DOS machine cannot show are skipped, each with its
reason. Every other case compares the printed lines and keldra.bat byte for byte with what
the Linux build gives."""

import pytest

# (test name, or "" for every test; a text its case id holds, or "" for every case): why a
# DOS machine cannot show it.
NOT_ON_DOS = {
    ("", "avx2"): (
        "a 386 has no AVX2: the DOS runner passes lines bytewise, as the bytewise cases show"
    ),
    ("", "sse2"): (
        "a 386 has no SSE2: the DOS runner passes lines bytewise, as the bytewise cases show"
    ),
    ("test_two_separators_first_are_the_root", ""): (
        "the case names the library by its Linux path, from the Linux root; DOS sees drives "
        "only, the case's folder as C:"
    ),
    ("test_a_library_that_cannot_be_read_ends_in_the_error_stop", "C:"): (
        "drive C is there in DOS: it is the case's folder"
    ),
    ("test_keldra_bat_on_a_full_device_is_disk_full", ""): (
        "the full device is the host's /dev/full behind a symbolic link, and DOSBox does not "
        "pass the host's refusal on as a full disk (the write ends as \"Out of memory\")"
    ),
    ("test_a_write_to_a_full_device_leaves_the_library_untouched", ""): (
        "the full device is the host's /dev/full behind a symbolic link, and DOSBox does not "
        "pass the host's refusal on as a full disk (the write ends as \"Out of memory\")"
    ),
    ("test_a_signal_while_reading_a_fifo_ends_the_run", ""): (
        "POSIX signals and FIFOs; DOS has Ctrl-Break and files only"
    ),
    ("test_on_a_terminal_the_error_stop_waits_for_one_key", ""): (
        "the case types on a pseudo-terminal; DOSBox's console is its own keyboard and screen"
    ),
    ("test_the_keyboard_device_reads_the_library_from_standard_input", ""): (
        "DOS's standard input is DOSBox's keyboard, not the host process's standard input"
    ),
}


def pytest_collection_modifyitems(config, items):
    for item in items:
        name = item.originalname or item.name
        case = item.callspec.id if hasattr(item, "callspec") else ""
        for (test, part), reason in NOT_ON_DOS.items():
            if test in ("", name) and part in case:
                item.add_marker(pytest.mark.skip(reason=f"in DOS: {reason}"))
                break
