# The Windows programs, cross-built with MinGW-w64 into build-win/, and their tests under wine.
WIN_BUILD := build-win
WIN_CMAKE := cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: windows windows-zip check-windows

## windows: cross-build build-win/tarnwick.exe and brisola.exe
windows:
	@tools/bootstrap windows
	$(WIN_CMAKE) -DKELDRA_WERROR=OFF >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS) --target tarnwick brisola

# The download for Windows users: build-win/quorvane-VERSION-win64.zip (tools/windows-zip).
WIN_VERSION := $(shell cat VERSION)
WIN_ZIP := quorvane-$(WIN_VERSION)-win64

## windows-zip: the Windows download, build-win/quorvane-0.09-win64.zip
windows-zip: windows
	tools/windows-zip $(WIN_BUILD) $(WIN_ZIP)

WIN_PYTEST := $(PYTHON) -m pytest -q -p no:cacheprovider

# The unit tests under wine through ctest; the runner's Linux table under wine, less the
# cases that cannot apply (tests/windows/wine_scope.py says why); the Windows tests, the
# download's among them.
## check-windows: the Windows build's tests under wine
check-windows:
	tools/bootstrap windows
	$(WIN_CMAKE) -DKELDRA_WERROR=ON >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS)
	@# clang-tidy over this build's files, read as MinGW reads them (bench/ is Linux's own).
	TIDY_JOBS=$(JOBS) tools/check-tidy $(WIN_BUILD) shared host console console_io picker runner tests
	tools/windows-zip $(WIN_BUILD) $(WIN_ZIP)
	tests/windows/wine_session $(WIN_BUILD) sh -c '\
	  ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS) && \
	  KELDRA_BIN=$(CURDIR)/$(WIN_BUILD)/wine-bin PYTHONPATH=tests/windows \
	    $(WIN_PYTEST) -p wine_scope tests/e2e/test_brisola.py && \
	  KELDRA_WIN_BUILD=$(CURDIR)/$(WIN_BUILD) $(WIN_PYTEST) tests/windows'
