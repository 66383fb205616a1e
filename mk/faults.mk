# `make stress`: the signal storm of the end-to-end tests for a long while (STRESS_SECONDS
# on each program, on the normal and the sanitizer build).
STRESS_SECONDS ?= 120

.PHONY: stress
stress:
	tools/bootstrap stress
	cmake -S . -B build $(CMAKE_TYPE) -DKELDRA_WERROR=ON >/dev/null
	cmake --build build -j $(JOBS) --target tarnwick brisola
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELDRA_WERROR=ON -DKELDRA_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS) --target tarnwick brisola
	KELDRA_STORM_SECONDS=$(STRESS_SECONDS) KELDRA_BIN=$(CURDIR)/build $(PYTEST)/test_signals.py -k storm
	KELDRA_STORM_SECONDS=$(STRESS_SECONDS) KELDRA_BIN=$(CURDIR)/build-asan $(PYTEST)/test_signals.py -k storm
