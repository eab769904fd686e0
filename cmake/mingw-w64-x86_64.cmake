# Cross toolchain for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix). The -posix compilers are the ones whose C++
# library has std::thread and std::mutex.
#
#   cmake -S <source> -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DUVOVU_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DUVOVU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUVOVU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DUVOVU_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target's sysroot only; the build
# machine's own (glibc, Linux libraries) must never be picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${DUVOVU_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthreads are linked in, so every executable
# runs on its own: no mingw DLLs to ship beside it or to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
