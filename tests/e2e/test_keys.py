"""The key traps end to end: the key driver in a real pseudo-terminal, answering
(or not) the keyboard query, then real key sequences; and in tmux."""

import pathlib
import shutil
import subprocess
import time
import uuid

import pytest

from key_harness import KITTY_ANSWER, LEGACY_ANSWER, PATIENCE, PtyProgram, stty_modes

PUSH = b"\x1b[>9u"
POP = b"\x1b[<u"


def log_lines(log: pathlib.Path) -> list[str]:
    return log.read_text().splitlines() if log.exists() else []


@pytest.fixture
def driver(program, tmp_path):
    """Starts key_driver in a pty that answers as given; stops it at the end."""
    started = []

    def start(answer):
        log = tmp_path / "log"
        run = PtyProgram([str(program("key_driver")), str(log)], tmp_path, answer)
        started.append(run)
        run.log = log
        run.wait_until("ready", lambda: "ready" in log_lines(log))
        return run

    yield start
    for run in started:
        run.close()


def traps_of(run) -> list[int]:
    return [int(line.split()[1]) for line in log_lines(run.log) if line.startswith("trap ")]


def press_all(run, cases):
    """Types each key; a key that should fire no trap is followed by one that does
    (Esc, trap 20), so the log shows that the first one was read and dropped."""
    expected = []
    for data, trap in cases:
        run.type(data)
        if trap is None:
            run.type(b"\x1b[27u" if run.kitty else b"\x1b")
            trap = 20
        expected.append(trap)
        run.wait_until(f"trap {trap} after {data!r}", lambda: len(traps_of(run)) == len(expected))
        assert traps_of(run) == expected, data
    return expected


KITTY_KEYS = [
    (b"\x1b[57419u", 11),  # keypad 8 (KP_Up)
    (b"\x1b[57407;129u", 11),  # keypad 8 with Num Lock (KP_8)
    (b"\x1b[57419;5u", 11),  # Ctrl+keypad 8
    (b"\x1b[57407;133u", 11),
    (b"\x1b[A", None),  # the separate cursor key
    (b"\x1b[1;129A", None),
    (b"\x1b[57417u", 12),
    (b"\x1b[57403;129u", 12),
    (b"\x1b[57418u", 13),
    (b"\x1b[57405;129u", 13),
    (b"\x1b[57420u", 14),
    (b"\x1b[57401;129u", 14),
    (b"\x1b[9u", 15),
    (b"\x1b[9;129u", 22),  # Tab with Num Lock is not the picker's Tab
    (b"\x1b[9;2u", 18),
    (b"\x1b[9;130u", None),
    (b"\x1b[9;3u", 21),
    (b"\x1b[9;5u", None),
    (b"\x1b[9;65u", None),
    (b"\x1b[57441u", None),  # left Shift pressed
    (b"\x1b[57360u", None),  # Num Lock pressed
    (b"\x1b[57414u", 19),  # keypad Enter
    (b"\x1b[57414;129u", None),
    (b"\x1b[13;129u", None),
    (b"\x1b[200~\t\r\x1b[13u\x1b[201~", None),  # a paste is no typing
    (b"\x1b[?0u\x1b[?62;c", None),  # late replies are no keys
    (b"\x1b[97u", None),
]

LEGACY_KEYS = [
    (b"\x1b[A", 11),
    (b"\x1bOA", 11),
    (b"\x1b[1;5A", 11),
    (b"\x1b[D", 12),
    (b"\x1b[C", 13),
    (b"\x1b[B", 14),
    (b"\t", 15),
    (b"\x1b[Z", 18),
    (b"\x1b\t", 21),
    (b"\xc2\x89", 21),  # xterm's eight-bit Alt+Tab
    (b"\x1b[27;5;9~", None),  # modifyOtherKeys Ctrl+Tab
    (b"\x1b[9;5u", None),
    (b"\x1bOM", None),  # konsole's and qterminal's Shift+Return
    (b"\n", 19),  # alacritty's and tmux's keypad Enter
    (b"8", 11),  # the keypad's arrows with Num Lock on
    (b"4", 12),
    (b"6", 13),
    (b"2", 14),
    (b"5", None),
    (b"\x1b8", 11),  # Alt+keypad 8
    (b"\x1bOx", 11),  # keypad 8 under the application keypad
    (b"\x1bOt", 12),
    (b"\x1bOv", 13),
    (b"\x1bOr", 14),
    (b"\x1bOa", 11),  # rxvt-unicode's Ctrl+keypad arrows
    (b"\x1bOd", 12),
    (b"\x1bOc", 13),
    (b"\x1bOb", 14),
    (b"\x1b[a", 11),  # rxvt-unicode's Shift+arrows
    (b"\x1b[d", 12),
    (b"\x1b[c", 13),
    (b"\x1b[b", 14),
    (b"\x1b[200~\t\r\x1b[201~", None),
    (b"\x1b[?0u\x1b[?62;c", None),
    (b"\x03", None),  # Ctrl+C is a key: the break checking is off
]


def check_clean_end(run):
    assert run.finish() == 0
    assert stty_modes(run.tty) == run.modes_before
    assert b"\x1b[?2004h" in run.output and run.output.endswith(b"\x1b[?2004l")
    if not run.kitty:
        # pyte, like other terminals without the protocol, would show a push or pop as text.
        assert run.visible_text() == "", "the driver left text on the screen"


# Each kind of terminal: its answer to the keyboard query, the keys it sends, its Enter.
TERMINALS = {
    "kitty": (KITTY_ANSWER, KITTY_KEYS, b"\x1b[13u"),
    "legacy": (LEGACY_ANSWER, LEGACY_KEYS, b"\r"),
}


@pytest.mark.parametrize("mode", TERMINALS)
def test_keys_each_terminal_sends_its_own_keys_and_only_kitty_gets_push_and_pop(driver, mode):
    answer, keys, enter = TERMINALS[mode]
    run = driver(answer)
    run.kitty = mode == "kitty"
    assert log_lines(run.log)[0] == f"mode {mode}"
    expected = press_all(run, keys)
    run.type(enter)
    check_clean_end(run)
    assert traps_of(run) == expected + [17]
    assert log_lines(run.log)[-1] == "end"
    if run.kitty:
        # The flags are pushed once and popped at the end.
        assert run.output.count(PUSH) == 1
        assert run.output.rindex(POP) > run.output.index(PUSH)
        assert run.output.endswith(POP + b"\x1b[?2004l")
    else:
        assert PUSH not in run.output and POP not in run.output


def test_keys_terminal_without_answers_is_legacy_and_late_replies_are_dropped(driver):
    run = driver(None)
    run.kitty = False
    assert log_lines(run.log)[0] == "mode legacy"
    run.type(b"\x1b[?0u\x1b[?62;c\t")
    run.wait_until("Tab", lambda: traps_of(run) == [15])
    run.type(b"\r")
    check_clean_end(run)
    assert traps_of(run) == [15, 17]
    assert PUSH not in run.output and POP not in run.output


@pytest.mark.parametrize("answer", [KITTY_ANSWER, LEGACY_ANSWER], ids=["kitty", "legacy"])
def test_keys_a_request_to_end_gives_the_terminal_back(driver, answer):
    run = driver(answer)
    run.kitty = answer == KITTY_ANSWER
    run.type(b"\x1b[9u" if run.kitty else b"\t")
    run.wait_until("Tab", lambda: traps_of(run) == [15])
    run.stop()
    check_clean_end(run)
    assert "end" not in log_lines(run.log)
    assert (POP in run.output) == run.kitty


@pytest.fixture
def tmux(tmp_path):
    if shutil.which("tmux") is None:
        pytest.fail("tmux is not installed")
    socket = f"keldra-keys-{uuid.uuid4().hex[:12]}"

    def run(*args):
        return subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True)

    yield run
    subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)


def test_keys_in_tmux(program, tmp_path, tmux):
    log = tmp_path / "log"
    script = tmp_path / "run.sh"
    script.write_text(
        "stty -g > before\n"
        f"'{program('key_driver')}' log\n"
        "echo $? > status\n"
        "stty -g > after\n"
        "sleep 600\n"
    )
    tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "keys", "-c", str(tmp_path),
         f"sh {script}")

    def wait_for(what, condition):
        end = time.monotonic() + PATIENCE
        while not condition():
            if time.monotonic() > end:
                raise AssertionError(f"gave up waiting for {what}; log {log_lines(log)}")
            time.sleep(0.02)

    wait_for("ready", lambda: "ready" in log_lines(log))
    assert log_lines(log)[0] == "mode legacy"
    expected = []
    for key, trap in [("Up", 11), ("Left", 12), ("Right", 13), ("Down", 14), ("Tab", 15),
                      ("BTab", 18), ("M-Tab", 21), ("C-c", None), ("KP8", 11), ("KP2", 14),
                      ("KPEnter", 19), ("5", None),
                      ("Escape", 20), ("Tab", 15)]:
        tmux("send-keys", "-t", "keys", key)
        if trap is None:
            continue
        expected.append(trap)
        wait_for(f"trap {trap} after {key}",
                 lambda: [l for l in log_lines(log) if l.startswith("trap")] == [
                     f"trap {t}" for t in expected])
    tmux("send-keys", "-t", "keys", "Enter")
    wait_for("the end", lambda: (tmp_path / "after").exists()
             and (tmp_path / "after").read_text().strip() != "")
    assert (tmp_path / "status").read_text().strip() == "0"
    assert (tmp_path / "after").read_text() == (tmp_path / "before").read_text()
    assert log_lines(log)[-1] == "end"
    assert [l for l in log_lines(log) if l.startswith("trap")] == [
        f"trap {t}" for t in expected + [17]]
