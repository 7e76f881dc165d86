# Cross-builds the Windows backend and its tests with Debian's MinGW-w64
# (64-bit, POSIX thread model so that std::thread works).
#
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DVELODIAL_CORE_AND_PLATFORM_ONLY=ON -DVELODIAL_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELODIAL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELODIAL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELODIAL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELODIAL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELODIAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the compiler's runtime and winpthread into every program, so a test
# program runs under Wine (or on Windows) without any DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
