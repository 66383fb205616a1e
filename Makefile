# `make` builds build/tarnwick and build/brisola; `make check` runs every test;
# `make run` starts the picker on the example library; `make help` lists every target.
# Each build folder is one preset of CMakePresets.json: build/ the programs (release),
# build-check/ the same with warnings as errors and the tests, build-asan/, build-fuzz/.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PYTHON := /usr/bin/python3
PYTEST := $(PYTHON) -m pytest -q -p no:cacheprovider tests/e2e

.PHONY: all check test run fuzz bench clean help

## all: build build/tarnwick and build/brisola (the default)
all:
	@tools/bootstrap build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

## test: the fast loop: unit tests and the end-to-end tests without real terminals, in parallel
test:
	@tools/bootstrap check
	cmake --preset check
	cmake --build --preset check -j $(JOBS)
	ctest --test-dir build-check --output-on-failure -j $(JOBS)
	KELDRA_BIN=$(CURDIR)/build-check $(PYTEST) -n $(JOBS) --dist loadfile --ignore=tests/e2e/test_terminals_matrix.py

## check: every test, on the normal and the sanitizer build, then a short fuzz run
check:
	tools/bootstrap check
	@# Every C++ file as clang-format writes it.
	git ls-files -z '*.cc' '*.hh' | xargs -0 clang-format --dry-run -Werror
	@# Every Python test and tool script (a .py, or a python3 first line) passes pyflakes.
	pyflakes3 $$({ git ls-files 'tests/*.py' 'bench/*.py' 'tools/*.py'; git ls-files tests bench tools | \
	  xargs awk 'FNR == 1 && /^#!.*python3/ { print FILENAME } { nextfile }'; } | sort -u)
	cmake --preset check
	cmake --build --preset check -j $(JOBS)
	@# clang-tidy with the checks of .clang-tidy over every file of the build, no finding.
	TIDY_JOBS=$(JOBS) tools/check-tidy build-check
	ctest --test-dir build-check --output-on-failure -j $(JOBS)
	KELDRA_BIN=$(CURDIR)/build-check $(PYTEST)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	KELDRA_BIN=$(CURDIR)/build-asan $(PYTEST)
	$(MAKE) --no-print-directory fuzz

FUZZ_SECONDS ?= 10
# Each target starts from its checked-in seeds (tests/fuzz/corpus/TARGET) and keeps what it
# finds in build-fuzz/corpus/TARGET; inputs stay long (no length control, up to 16 KiB), so
# that libraries run across many 512-byte requests. A crash is left in build-fuzz/ as
# crash-*: add it to the target's corpus, where every build's ctest replays it.
## fuzz: each fuzz target for FUZZ_SECONDS seconds (default 10), from its seed corpus
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); \
	  mkdir -p build-fuzz/corpus/$$name; \
	  echo "fuzzing $$f for $(FUZZ_SECONDS) s"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -len_control=0 -print_final_stats=0 \
	    -artifact_prefix=build-fuzz/ build-fuzz/corpus/$$name tests/fuzz/corpus/$$name \
	    2>build-fuzz/$$name.log || { tail -n 40 build-fuzz/$$name.log; exit 1; }; \
	done

## run: build, then start the picker on examples/keldra.lib (its batch file goes to build/)
run: all
	cd build && KELDRA=../examples/keldra.lib ./tarnwick

## bench: the benchmarks of bench/ against their floors and peers (bench/README.md)
bench:
	tools/bootstrap bench
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target bench_programs
	bench/run

## clean: remove the build folders
clean:
	rm -rf build build-check build-asan build-fuzz build-win

## help: this list
help:
	@sed -n 's/^## \([a-z0-9-]*\): /\1\t/p' $(MAKEFILE_LIST) | expand -t 18

# Further targets (install, windows, terminals, ...) live one file a topic in mk/.
-include $(sort $(wildcard mk/*.mk))
