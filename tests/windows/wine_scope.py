"""A pytest plugin for the Linux end-to-end tables run against the Windows programs under wine:
the cases that cannot apply there are left out, each with its reason; the Windows tests in
tests/windows cover the same ground in Windows' terms."""

# (test name, or "" for every test; a text its case id holds, or "" for every case): why it
# cannot apply.
NOT_ON_WINDOWS = {
    ("test_the_first_record_of_the_name_is_written", "words10"): (
        "wine turns the command line's bytes into UTF-16 by the Unix locale, so a lone byte "
        "E4h is no character there; a name with a letter above 127 is run in the ANSI code page instead"
    ),
    ("test_a_library_that_cannot_be_read_ends_in_the_error_stop", "C:"): (
        "drive C exists on Windows; a missing drive is tested instead"
    ),
    ("test_on_a_terminal_the_error_stop_waits_for_one_key", ""): (
        "wine's console on a pseudo-terminal takes bytes typed during the pause into its line "
        "editor, out of reach of FlushConsoleInputBuffer; the console driver types the same "
        "keys as key records instead (tests/windows/test_tarnwick_windows.py)"
    ),
    ("test_two_separators_first_are_the_root", ""): (
        "two separators first name a server's share on Windows "
        "(tests/windows/test_brisola_windows.py)"
    ),
    ("test_a_signal_while_reading_a_fifo_ends_the_run", ""): (
        "POSIX signals; Windows has console control events instead"
    ),
    ("", "sse2"): (
        "the Windows runner passes lines the widest way the processor allows: GLIBC_TUNABLES "
        "is the GNU C library's, and the Linux build's runs pass lines with SSE2"
    ),
    ("", "bytewise"): (
        "brisola_bytewise is a test build of the Linux build, whose runs pass lines bytewise"
    ),
}


def pytest_collection_modifyitems(config, items):
    kept, dropped = [], []
    for item in items:
        name = item.originalname or item.name
        case = item.callspec.id if hasattr(item, "callspec") else ""
        left_out = any(test in ("", name) and part in case for (test, part) in NOT_ON_WINDOWS)
        (dropped if left_out else kept).append(item)
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept
