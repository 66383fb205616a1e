# Installing: `make install` and `make uninstall` (PREFIX, default /usr/local, and DESTDIR
# as usual), `make deb` (the Debian package) and `make screenshot` (doc/menu.png).
PREFIX ?= /usr/local
# The build folder to install from; only the default one is built first (the tests install
# from the folder they test).
INSTALL_FROM ?= build
install_build := $(if $(filter build,$(INSTALL_FROM)),all)
install_list := $(abspath $(INSTALL_FROM))/uninstall-list

.PHONY: install uninstall deb screenshot

install: $(install_build)
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_FROM) --prefix "$(PREFIX)" --strip

# Removes every file that `make install` puts under $(DESTDIR)$(PREFIX), then the folders
# of this package; the list of files comes from installing with the same PREFIX into a
# scratch folder (the prefix decides where zsh's completion goes).
uninstall: $(install_build)
	@rm -rf $(install_list)
	@DESTDIR=$(install_list) cmake --install $(INSTALL_FROM) --prefix "$(PREFIX)" >/dev/null
	@(cd "$(install_list)/$(PREFIX)" && find . ! -type d | sed 's|^\./||' | sort) | \
	  while IFS= read -r file; do \
	    target="$(DESTDIR)$(PREFIX)/$$file"; \
	    if [ -e "$$target" ] || [ -L "$$target" ]; then echo "-- Removing: $$target"; rm -f "$$target"; fi; \
	  done
	@for dir in share/doc/quorvane/examples share/doc/quorvane share/quorvane; do \
	  rmdir "$(DESTDIR)$(PREFIX)/$$dir" 2>/dev/null || true; \
	done
	@rm -rf $(install_list)

# Writes $(INSTALL_FROM)/quorvane_VERSION_ARCH.deb.
deb: $(install_build)
	cd $(INSTALL_FROM) && cpack -G DEB

screenshot: all
	@tools/bootstrap screenshot
	tools/screenshot build/tarnwick examples/keldra.lib doc/menu.png
