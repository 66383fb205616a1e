# What both ARM toolchain files share: Debian's cross gcc of `keldra_cross` (a target
# triple), its library root, static programs, and qemu-user named as ctest's emulator.
# Every program, tests included, is linked statically, so each runs under qemu-user with no
# library root beside it; binfmt_misc is not relied on.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${keldra_cross}-gcc)
set(CMAKE_CXX_COMPILER ${keldra_cross}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${keldra_cross})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
