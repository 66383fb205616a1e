# The DOS programs: g++ in 16-bit real mode (386 instructions) over libstdc++'s header
# templates and the runtime of host/dos/, linked by ld into a .COM of one 64 KB segment
# (host/dos/com.ld checks the sizes). Their tests run them in DOSBox, headless. Without
# -fno-gnu-unique, ld resolves a reference to an inline variable whose copy in that object
# was dropped for another object's to address 0 in the flat binary. KELDRA_DOS gives the
# programs their DOS texts (the usage).
DOS_BUILD := build-dos
DOS_CXX := g++
DOS_FLAGS := -m16 -march=i386 -Os -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-gnu-unique -nostdlib -ffunction-sections \
  -fdata-sections -Wall -Wextra -Wno-array-bounds -I. \
  -DKELDRA_VERSION='"$(shell cat VERSION)"' -DKELDRA_WITHOUT_CHECK -DKELDRA_DOS
dos_host := host/dos/files.cc host/dos/host_errors.cc host/dos/environment.cc host/dos/clock.cc \
  host/dos/console.cc host/dos/signals.cc host/dos/runtime.cc
dos_shared := shared/command_words.cc shared/error_stop.cc shared/names.cc shared/text_files.cc \
  shared/text_memory.cc
dos_brisola := runner/brisola.cc runner/line_passer.cc $(dos_shared) $(dos_host)
dos_objects = $(DOS_BUILD)/obj/start.o $(patsubst %.cc,$(DOS_BUILD)/obj/%.o,$(1))
# The picker is an .EXE in the small model (host/dos/exe.ld): its code alone nearly fills
# a segment.
dos_tarnwick := picker/tarnwick.cc picker/picker.cc picker/menu.cc picker/standard_output.cc \
  console/key_traps.cc console/key_decoder.cc console/screen.cc \
  console_io/dos/key_input.cc console_io/dos/screen_output.cc host/dos/terminal.cc \
  $(dos_shared) $(dos_host)
dos_exe_objects = $(DOS_BUILD)/obj/start_exe.o $(patsubst %.cc,$(DOS_BUILD)/obj/%.o,$(1))

DOS_ZIP := quorvane-$(shell cat VERSION)-dos

.PHONY: dos dos-zip check-dos clean-dos

## dos: build build-dos/BRISOLA.COM and TARNWICK.EXE, DOS programs for a 386 or later
dos: $(DOS_BUILD)/BRISOLA.COM $(DOS_BUILD)/TARNWICK.EXE

$(DOS_BUILD)/obj/%.o: %.cc
	@tools/bootstrap dos
	@mkdir -p $(dir $@)
	$(DOS_CXX) $(DOS_FLAGS) -MMD -MP -c $< -o $@

$(DOS_BUILD)/obj/start.o: host/dos/start.S
	@mkdir -p $(dir $@)
	$(DOS_CXX) -m16 -c $< -o $@

$(DOS_BUILD)/obj/start_exe.o: host/dos/start_exe.S
	@mkdir -p $(dir $@)
	$(DOS_CXX) -m16 -c $< -o $@

$(DOS_BUILD)/TARNWICK.EXE: $(call dos_exe_objects,$(dos_tarnwick)) host/dos/exe.ld
	ld -m elf_i386 -T host/dos/exe.ld --gc-sections -Map $(DOS_BUILD)/tarnwick.map \
	  -o $@ $(call dos_exe_objects,$(dos_tarnwick))
	@awk '/^ *0x[0-9a-f]+ +__(code_size|code_and_data_end|bss_end|arena_start|arena_end) =/ { print "  " $$2 " " $$1 }' \
	  $(DOS_BUILD)/tarnwick.map

# Linked with its map, which tells the sizes: code and fixed data, the free store, the stack.
$(DOS_BUILD)/BRISOLA.COM: $(call dos_objects,$(dos_brisola)) host/dos/com.ld
	ld -m elf_i386 -T host/dos/com.ld --gc-sections -Map $(DOS_BUILD)/brisola.map \
	  -o $@ $(call dos_objects,$(dos_brisola))
	@awk '/^ *0x[0-9a-f]+ +__(code_and_data_end|bss_end|arena_start|arena_end) =/ { print "  " $$2 " " $$1 }' \
	  $(DOS_BUILD)/brisola.map

## dos-zip: write build-dos/quorvane-0.09-dos.zip (both programs, README.TXT, the sample library)
dos-zip: dos
	tools/dos-zip $(DOS_BUILD) $(DOS_ZIP)

# The runner's Linux end-to-end tables (its cases, and its search against a model of line
# reading) against BRISOLA.COM in DOSBox, through stand-ins that
# start it there (tests/dos/dos_run), less the cases a DOS machine cannot show
# (tests/dos/dos_scope.py says why); then the DOS tests, which compare with the Linux build.
## check-dos: the DOS programs' tests in DOSBox, headless, against the Linux build; clang-tidy
check-dos: dos
	tools/bootstrap dos
	tools/dos-zip $(DOS_BUILD) $(DOS_ZIP)
	$(MAKE) --no-print-directory all
	@mkdir -p $(DOS_BUILD)/dos-bin
	@for p in brisola brisola_bytewise; do \
	  printf '#!/bin/sh\nexec "%s/tests/dos/dos_run" "%s/$(DOS_BUILD)/BRISOLA.COM" "$$@"\n' \
	    "$(CURDIR)" "$(CURDIR)" >$(DOS_BUILD)/dos-bin/$$p; \
	  chmod +x $(DOS_BUILD)/dos-bin/$$p; \
	done
	KELDRA_BIN=$(CURDIR)/$(DOS_BUILD)/dos-bin PYTHONPATH=tests/dos \
	  $(PYTHON) -m pytest -q -rs -p no:cacheprovider -p dos_scope -n $(JOBS) tests/e2e/test_brisola.py \
	  tests/e2e/test_brisola_search.py
	KELDRA_DOS_BUILD=$(CURDIR)/$(DOS_BUILD) KELDRA_BIN=$(CURDIR)/build \
	  $(PYTHON) -m pytest -q -p no:cacheprovider -n $(JOBS) tests/dos
	@# clang-tidy over the DOS build's files, read as its 16-bit compiler reads them.
	tools/dos-compile-commands $(DOS_BUILD)/compile_commands.json $(DOS_CXX) $(DOS_FLAGS) -- \
	  $(sort $(dos_brisola) $(dos_tarnwick))
	TIDY_JOBS=$(JOBS) tools/check-tidy $(DOS_BUILD)

-include $(shell find $(DOS_BUILD)/obj -name '*.d' 2>/dev/null)

clean: clean-dos
clean-dos:
	rm -rf $(DOS_BUILD)
