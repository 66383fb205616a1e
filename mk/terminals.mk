# make check-terminals: the picker in every terminal of the real-terminal matrix (xterm,
# kitty, rxvt-unicode, st, lxterminal on VTE, tmux in xterm) under Xvfb, with real key events.
.PHONY: check-terminals

## check-terminals: the picker in every terminal of the real-terminal matrix under Xvfb
check-terminals:
	tools/bootstrap terminals
	cmake --preset check
	cmake --build --preset check -j $(JOBS) --target tarnwick
	KELDRA_BIN=$(CURDIR)/build-check KELDRA_TERMINALS=all $(PYTHON) -m pytest -q -p no:cacheprovider \
	  tests/e2e/test_terminals_matrix.py
