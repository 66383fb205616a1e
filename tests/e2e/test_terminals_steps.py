"""What the user sees follows the picker's steps: the display is brought up to date before
each step that may block, such as opening a library that is a FIFO nobody writes yet."""

import os
import threading

from start_state import write_fifo
from tarnwick_harness import FRAME, differences, library_bytes, menu, module_record


def test_the_frame_shows_while_the_library_is_being_opened(picker, folders):
    run, notes = folders
    fifo = notes / "slow.lib"
    os.mkfifo(fifo)
    p = picker("legacy", keldra=str(fifo), ready=False)
    # The picker waits in the opening of the FIFO: the frame must already be there, drawn
    # over a cleared terminal, the cursor hidden.
    p.wait_until("the frame before the library is read",
                 lambda: [row.rstrip() for row in p.rows()[:23]] == [line.rstrip() for line in FRAME])
    assert not p.cursor_shown()
    writer = threading.Thread(target=lambda: write_fifo(
        fifo, library_bytes([module_record(m) for m in range(1, 4)])))
    writer.start()
    p.wait_ready()
    writer.join()
    wrong = differences(p.rows(), menu({m: f"Module {m:02}" for m in range(1, 4)}))
    assert wrong == [], "\n".join(wrong[:20])
    p.press("enter")
    assert p.finish() == 0
    assert (run / "keldra.bat").read_bytes() == b""
