# Cross-building for 64-bit ARM Linux (Debian's arm64: a Raspberry Pi 3 or later on a 64-bit
# system, ARM servers and laptops) with Debian's aarch64-linux-gnu gcc.
# Every program, tests included, is linked statically, so each runs under qemu-aarch64-static
# with no library root beside it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(keldra_cross aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${keldra_cross}-gcc)
set(CMAKE_CXX_COMPILER ${keldra_cross}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${keldra_cross})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# ctest runs the test programs through qemu-user, named here: binfmt_misc is not relied on.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# The Debian architecture of the package (make deb).
set(KELDRA_DEB_ARCHITECTURE arm64)
