# Cross-building for 32-bit ARM Linux (Debian's armhf: ARMv7 or later with hardware floating
# point, a Raspberry Pi 2 or later on a 32-bit system) with Debian's arm-linux-gnueabihf gcc;
# the tests run under qemu-arm-static.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(keldra_cross arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
# The Debian architecture of the package (make deb).
set(KELDRA_DEB_ARCHITECTURE armhf)
# gcc notes on every std::initializer_list of a struct that its ABI changed in GCC 7.1: every
# part of these programs is built by one compiler, so the change does not touch them.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
