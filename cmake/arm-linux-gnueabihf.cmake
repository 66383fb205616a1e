# Cross-building for 32-bit ARM Linux (Debian's armhf: ARMv7 or later with hardware floating
# point, a Raspberry Pi 2 or later on a 32-bit system) with Debian's arm-linux-gnueabihf gcc.
# Every program, tests included, is linked statically, so each runs under qemu-arm-static
# with no library root beside it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(keldra_cross arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${keldra_cross}-gcc)
set(CMAKE_CXX_COMPILER ${keldra_cross}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${keldra_cross})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# ctest runs the test programs through qemu-user, named here: binfmt_misc is not relied on.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
# The Debian architecture of the package (make deb).
set(KELDRA_DEB_ARCHITECTURE armhf)
# gcc notes on every std::initializer_list of a struct that its ABI changed in GCC 7.1: every
# part of these programs is built by one compiler, so the change does not touch them.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
