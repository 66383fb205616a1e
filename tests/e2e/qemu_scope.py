"""The end-to-end cases that cannot hold when the programs run under qemu-user (a cross
build's tests, KELDRA_LAUNCHER=qemu-...): each is skipped there with its reason. qemu-user
passes signals, pseudo-terminals and job control through, so the list is short."""

# (test name, a text its case id holds, or "" for every case): why it cannot hold.
NOT_UNDER_QEMU = {
    ("test_a_request_to_end_ends_the_waiting_picker_silently", "SIGRTMIN"): (
        "qemu-user carries the program's real-time signals two host numbers up: the host's "
        "SIGRTMIN reaches the program as one of its C library's own two signals and ends it"
    ),
    ("test_a_request_to_end_ends_brisola_silently", "SIGRTMIN"): (
        "qemu-user carries the program's real-time signals two host numbers up: the host's "
        "SIGRTMIN reaches the program as one of its C library's own two signals and ends it"
    ),
    ("test_a_storm_of_signals_at_random_moments", ""): (
        "qemu-user catches every signal itself from its first instruction, so the list of "
        "caught signals in /proc cannot show when the program's own handlers are in place, "
        "and a signal may come before them"
    ),
    ("test_a_listing_without_a_free_handle_is_too_many_files", "brisola"): (
        "qemu-user holds descriptors of its own, so a limit counted for the program alone "
        "leaves it fewer than the case needs before the look-up it is about"
    ),
}
