# `make release`: dist/ with every download of this tree and their SHA256SUMS, the same bytes
# from every build of one commit; `make check-release`: two releases of the last commit, in
# two fresh clones in other folders, compared (tools/check-release).
RELEASE_VERSION := $(shell cat VERSION)
RELEASE_BUILD := build-release
DIST := dist
release_name := quorvane-$(RELEASE_VERSION)

# The builds of a release, each a folder of $(RELEASE_BUILD)/ with its toolchain file (none:
# this machine's own compiler, for x86-64), each built once for all its archives.
release_builds := linux-x86_64 linux-arm64 linux-armhf win64
release_toolchain_linux-arm64 := cmake/aarch64-linux-gnu.cmake
release_toolchain_linux-armhf := cmake/arm-linux-gnueabihf.cmake
release_toolchain_win64 := cmake/mingw-w64.cmake

# The release, one archive a line: the target that writes it = the file it writes. make
# release copies each into $(DIST)/ and sums them there.
release_artifacts := \
  release-tarball-linux-x86_64=$(RELEASE_BUILD)/linux-x86_64/$(release_name)-linux-x86_64.tar.gz \
  release-tarball-linux-arm64=$(RELEASE_BUILD)/linux-arm64/$(release_name)-linux-arm64.tar.gz \
  release-tarball-linux-armhf=$(RELEASE_BUILD)/linux-armhf/$(release_name)-linux-armhf.tar.gz \
  release-deb-linux-x86_64=$(RELEASE_BUILD)/linux-x86_64/quorvane_$(RELEASE_VERSION)_amd64.deb \
  release-deb-linux-arm64=$(RELEASE_BUILD)/linux-arm64/quorvane_$(RELEASE_VERSION)_arm64.deb \
  release-deb-linux-armhf=$(RELEASE_BUILD)/linux-armhf/quorvane_$(RELEASE_VERSION)_armhf.deb \
  release-zip-win64=$(RELEASE_BUILD)/win64/$(release_name)-win64.zip \
  dos-zip=$(DOS_BUILD)/$(DOS_ZIP).zip

release_target = $(firstword $(subst =, ,$(1)))
release_file = $(lastword $(subst =, ,$(1)))

# Every time in the archives and packages is that of the last commit, or SOURCE_DATE_EPOCH
# where that is given (a tree without its history).
release_epoch = $(or $(SOURCE_DATE_EPOCH),$(shell git log -1 --format=%ct 2>/dev/null))

.PHONY: release check-release release-files clean-release \
  $(addprefix release-configure-,$(release_builds)) $(addprefix release-programs-,$(release_builds)) \
  $(addprefix release-tarball-,$(release_builds)) $(addprefix release-deb-,$(release_builds)) \
  release-zip-win64

## release: dist/: the Linux tarballs, the .deb files, the Windows and DOS zips, with SHA256SUMS
release:
	@tools/bootstrap release
	@[ -n "$(release_epoch)" ] || { echo "make release: no git commit to take the time from; set SOURCE_DATE_EPOCH" >&2; exit 1; }
	@# The builds side by side, JOBS compilers in all: each build's make joins this one's jobs.
	SOURCE_DATE_EPOCH=$(release_epoch) $(MAKE) --no-print-directory -j $(JOBS) release-files
	rm -rf $(DIST)
	mkdir -p $(DIST)
	cp $(foreach a,$(release_artifacts),$(call release_file,$(a))) $(DIST)/
	cd $(DIST) && sha256sum $(foreach a,$(release_artifacts),$(notdir $(call release_file,$(a)))) >SHA256SUMS
	@cat $(DIST)/SHA256SUMS

release-files: $(foreach a,$(release_artifacts),$(call release_target,$(a)))

# The release builds install nothing they did not build: cpack and cmake --install take
# the two programs, not every test program too.
$(addprefix release-configure-,$(release_builds)): release-configure-%:
	cmake --no-warn-unused-cli -S . -B $(RELEASE_BUILD)/$* -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(release_toolchain_$*),-DCMAKE_TOOLCHAIN_FILE=$(release_toolchain_$*)) \
	  -DKELDRA_WERROR=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null

$(addprefix release-programs-,$(release_builds)): release-programs-%: release-configure-%
	+cmake --build $(RELEASE_BUILD)/$* --target tarnwick brisola

$(addprefix release-tarball-,$(release_builds)): release-tarball-%: release-programs-%
	tools/linux-tarball $(RELEASE_BUILD)/$* $(release_name)-$*

$(addprefix release-deb-,$(release_builds)): release-deb-%: release-programs-%
	cd $(RELEASE_BUILD)/$* && cpack -G DEB >/dev/null

release-zip-win64: release-programs-win64
	tools/windows-zip $(RELEASE_BUILD)/win64 $(release_name)-win64

# Two releases of the last commit in two temporary clones, one after the other, their
# SHA256SUMS compared (diffoscope's report on a difference), then the tests of the archives.
## check-release: two releases of the last commit in two clones compared, then their tests
check-release:
	tools/bootstrap release
	JOBS=$(JOBS) tools/check-release

clean: clean-release
clean-release:
	rm -rf $(RELEASE_BUILD) $(DIST)
