"""What the fault, signal and job-control tests share: the terminal given back at the end
of a run, judged from the bytes the picker wrote and the terminal's modes."""

from tarnwick_harness import HIDE_CURSOR, POP, PUSH, SHOW_CURSOR, TERMINAL_OWN_CURSOR

PASTE_ON = b"\x1b[?2004h"
PASTE_OFF = b"\x1b[?2004l"
UNDERLINE_CURSOR = b"\x1b[3 q"


def given_back_problems(out: bytes) -> list:
    """What is wrong with the end of `out`, the bytes a picker wrote, if the terminal is to
    be left as found: every push of the keyboard protocol popped, bracketed paste off after
    it was switched on, the cursor shown and its own shape back after the picker's."""
    problems = []
    if out.count(PUSH) != out.count(POP):
        problems.append(f"{out.count(PUSH)} pushes of the keyboard protocol, {out.count(POP)} pops")
    if PUSH in out and out.rindex(POP) < out.rindex(PUSH):
        problems.append("the last push is not followed by a pop")
    if PASTE_ON in out and (PASTE_OFF not in out or out.rindex(PASTE_OFF) < out.rindex(PASTE_ON)):
        problems.append("bracketed paste left on")
    if HIDE_CURSOR in out and out.rindex(SHOW_CURSOR) < out.rindex(HIDE_CURSOR):
        problems.append("the cursor left hidden")
    if UNDERLINE_CURSOR in out and (TERMINAL_OWN_CURSOR not in out
                                    or out.rindex(TERMINAL_OWN_CURSOR) < out.rindex(UNDERLINE_CURSOR)):
        problems.append("the cursor's shape not given back")
    return problems
