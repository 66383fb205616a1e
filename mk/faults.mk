# `make stress`: the signal storm of the end-to-end tests for a long while (STRESS_SECONDS
# on each program, on the normal and the sanitizer build).
STRESS_SECONDS ?= 120
# The storm runs twice STRESS_SECONDS: each test's time runs out only well after that.
stress_timeout = --timeout=$$(( 2 * $(STRESS_SECONDS) + 300 ))

.PHONY: stress
## stress: the signal storm of the end-to-end tests for STRESS_SECONDS on each build
stress:
	tools/bootstrap stress
	cmake --preset check
	cmake --build --preset check -j $(JOBS) --target tarnwick brisola
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target tarnwick brisola
	KELDRA_STORM_SECONDS=$(STRESS_SECONDS) KELDRA_BIN=$(CURDIR)/build-check $(PYTEST)/test_signals.py -k storm $(stress_timeout)
	KELDRA_STORM_SECONDS=$(STRESS_SECONDS) KELDRA_BIN=$(CURDIR)/build-asan $(PYTEST)/test_signals.py -k storm $(stress_timeout)
