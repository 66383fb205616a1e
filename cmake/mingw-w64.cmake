# Cross-building the Windows programs with Debian's MinGW-w64: the posix thread model
# (the win32 one has no std::mutex), 64-bit, linked statically so each .exe is one file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(keldra_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${keldra_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${keldra_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${keldra_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${keldra_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program, tests included, needs no DLL beside it. The linker writes no time of the
# link into the programs' headers: two builds of one commit give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# ctest runs the test programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
