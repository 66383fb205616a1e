# Cross-building for 64-bit ARM Linux (Debian's arm64: a Raspberry Pi 3 or later on a 64-bit
# system, ARM servers and laptops) with Debian's aarch64-linux-gnu gcc; the tests run under
# qemu-aarch64-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(keldra_cross aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# The Debian architecture of the package (make deb).
set(KELDRA_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
