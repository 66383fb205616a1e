# The ARM Linux programs, cross-built with Debian's gcc into build-arm64/ (64-bit) and
# build-armhf/ (32-bit, ARMv7 hard float), statically linked; their tests under qemu-user.
ARM_ARCHES := arm64 armhf
arm_toolchain_arm64 := cmake/aarch64-linux-gnu.cmake
arm_toolchain_armhf := cmake/arm-linux-gnueabihf.cmake
arm_qemu_arm64 := qemu-aarch64-static
arm_qemu_armhf := qemu-arm-static
arm_cmake = cmake --no-warn-unused-cli -S . -B build-$(1) -DCMAKE_TOOLCHAIN_FILE=$(arm_toolchain_$(1)) \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: $(ARM_ARCHES) check-arm $(addprefix check-,$(ARM_ARCHES)) clean-arm

## arm64: cross-build build-arm64/ (64-bit ARM Linux)
## armhf: cross-build build-armhf/ (32-bit ARMv7 Linux)
$(ARM_ARCHES):
	@tools/bootstrap arm
	$(call arm_cmake,$@) -DKELDRA_WERROR=OFF
	cmake --build build-$@ -j $(JOBS) --target tarnwick brisola

# On each architecture: the unit tests through ctest, which starts them under qemu-user,
# then the end-to-end suite with every program started through it (KELDRA_LAUNCHER); the
# cases that cannot hold there are skipped, each with its reason (tests/e2e/qemu_scope.py).
## check-arm: both ARM builds' tests under qemu-user
check-arm: $(addprefix check-,$(ARM_ARCHES))

$(addprefix check-,$(ARM_ARCHES)): check-%:
	tools/bootstrap arm
	$(call arm_cmake,$*) -DKELDRA_WERROR=ON
	cmake --build build-$* -j $(JOBS)
	ctest --test-dir build-$* --output-on-failure -j $(JOBS)
	KELDRA_BIN=$(CURDIR)/build-$* KELDRA_LAUNCHER=$(arm_qemu_$*) $(PYTEST) -rs

clean: clean-arm
clean-arm:
	rm -rf $(addprefix build-,$(ARM_ARCHES))
