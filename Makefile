# `make` builds build/tarnwick and build/brisola; `make check` runs every test;
# `make run` starts the picker on the example library.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PYTHON := /usr/bin/python3
PYTEST := $(PYTHON) -m pytest -q -p no:cacheprovider tests/e2e
CMAKE_TYPE := -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all check run fuzz bench clean


all:
	@tools/bootstrap build
	cmake -S . -B build $(CMAKE_TYPE) -DKELDRA_WERROR=OFF >/dev/null
	cmake --build build -j $(JOBS) --target tarnwick brisola

# Tests run twice: on the normal build, then on the sanitizer build; a short fuzz run ends it.
check:
	tools/bootstrap check
	@# Every C++ file as clang-format writes it.
	git ls-files -z '*.cc' '*.hh' | xargs -0 clang-format --dry-run -Werror
	cmake -S . -B build $(CMAKE_TYPE) -DKELDRA_WERROR=ON >/dev/null
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS)
	KELDRA_BIN=$(CURDIR)/build $(PYTEST)
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELDRA_WERROR=ON -DKELDRA_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	KELDRA_BIN=$(CURDIR)/build-asan $(PYTEST)
	$(MAKE) --no-print-directory fuzz

FUZZ_SECONDS ?= 10
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELDRA_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  echo "fuzzing $$f for $(FUZZ_SECONDS) s"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=0 2>build-fuzz/$$(basename $$f).log \
	    || { tail -n 40 build-fuzz/$$(basename $$f).log; exit 1; }; \
	done

run: all
	cd build && KELDRA=../examples/keldra.lib ./tarnwick

bench:
	tools/bootstrap bench
	cmake -S . -B build $(CMAKE_TYPE) -DKELDRA_WERROR=OFF >/dev/null
	cmake --build build -j $(JOBS) --target bench_programs
	bench/run

clean:
	rm -rf build build-asan build-fuzz

# Further targets (install, windows, terminals, ...) live one file a topic in mk/.
-include $(sort $(wildcard mk/*.mk))
