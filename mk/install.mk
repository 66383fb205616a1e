# Installing: `make install` and `make uninstall` (PREFIX, default /usr/local, and DESTDIR
# as usual), `make deb` (the Debian package; with ARCH=arm64 or ARCH=armhf, that of an ARM
# build) and `make screenshot` (doc/menu.png).
PREFIX ?= /usr/local
# The build folder to install from; only the default one is built first (the tests install
# from the folder they test). ARCH=arm64 or ARCH=armhf: the cross build of that
# architecture (make arm64, make armhf), built first too. Only an ARCH on make's command
# line counts (one in the environment may be anyone's).
install_arch := $(if $(filter command line,$(origin ARCH)),$(ARCH))
ifneq ($(filter-out arm64 armhf,$(install_arch)),)
$(error ARCH=$(ARCH): the architectures built here are arm64 and armhf; without ARCH, this machine's)
endif
INSTALL_FROM ?= $(if $(install_arch),build-$(install_arch),build)
install_build := $(if $(filter build,$(INSTALL_FROM)),all,$(if $(filter build-$(install_arch),$(INSTALL_FROM)),$(install_arch)))
install_list := $(abspath $(INSTALL_FROM))/uninstall-list

.PHONY: install uninstall deb screenshot

## install: install the programs, man pages and completions under PREFIX (DESTDIR honoured)
install: $(install_build)
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_FROM) --prefix "$(PREFIX)" --strip

# Removes every file that `make install` puts under $(DESTDIR)$(PREFIX), then the folders
# of this package; the list of files comes from installing with the same PREFIX into a
# scratch folder (the prefix decides where zsh's completion goes).
## uninstall: remove what install put under PREFIX
uninstall: $(install_build)
	@rm -rf $(install_list)
	@DESTDIR=$(install_list) cmake --install $(INSTALL_FROM) --prefix "$(PREFIX)" >/dev/null
	@(cd "$(install_list)/$(PREFIX)" && find . ! -type d | sed 's|^\./||' | sort) | \
	  while IFS= read -r file; do \
	    target="$(DESTDIR)$(PREFIX)/$$file"; \
	    if [ -e "$$target" ] || [ -L "$$target" ]; then echo "-- Removing: $$target"; rm -f "$$target"; fi; \
	  done
	@for dir in share/doc/quorvane/examples share/doc/quorvane/doc share/doc/quorvane share/quorvane; do \
	  rmdir "$(DESTDIR)$(PREFIX)/$$dir" 2>/dev/null || true; \
	done
	@rm -rf $(install_list)

# Writes $(INSTALL_FROM)/quorvane_VERSION_ARCH.deb.
## deb: the Debian package (ARCH=arm64 or armhf for ARM)
# Each step says what it does: cpack alone would build what is missing without a word.
deb: $(install_build)
	@echo "make deb: building what $(INSTALL_FROM)/ installs"
	cmake --build $(INSTALL_FROM) -j $(JOBS)
	@echo "make deb: packaging $(INSTALL_FROM)/ with cpack"
	cd $(INSTALL_FROM) && cpack -G DEB

## screenshot: doc/menu.png again, from the picker in xterm under Xvfb
screenshot: all
	@tools/bootstrap screenshot
	tools/screenshot build/tarnwick examples/keldra.lib doc/menu.png
