# Cross-builds Velodial for 64-bit Windows with Debian's MinGW-w64 (POSIX
# thread model, so that std::thread works).
#
# The Windows backend and its tests alone need nothing but the compiler:
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DVELODIAL_CORE_AND_PLATFORM_ONLY=ON -DVELODIAL_BENCH=OFF
#
# The complete program finds Qt and SDL2_mixer built for Windows in the
# prefixes named by CMAKE_PREFIX_PATH (or Qt5_DIR), e.g. the one that
# scripts/windows-deps.sh prints:
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DCMAKE_PREFIX_PATH="$(scripts/windows-deps.sh)" -DVELODIAL_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELODIAL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELODIAL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELODIAL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELODIAL_MINGW_PREFIX}-windres)

# Libraries, headers and packages come from the MinGW sysroot and from the
# prefixes the user names, never from the host: a Linux Qt found by mistake
# only fails much later, at link time. Each named prefix becomes a search root
# of its own, so the find commands accept it as it is.
set(CMAKE_FIND_ROOT_PATH /usr/${VELODIAL_MINGW_PREFIX})
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${prefix})
endforeach()
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${env_prefixes})
endif()
if(Qt5_DIR)
  # <prefix>/lib/cmake/Qt5: Qt's own package files look for their siblings
  # from the prefix.
  get_filename_component(qt_prefix "${Qt5_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${qt_prefix})
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (SDL2_mixer) reads only the named prefixes' files, which CMake
# adds from CMAKE_PREFIX_PATH; the host's own .pc files describe Linux builds.
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/${VELODIAL_MINGW_PREFIX}/lib/pkgconfig)
endif()

# Link the compiler's runtime and winpthread into every program, so a program
# runs under Wine (or on Windows) with no compiler DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and tools built here run under Wine: scripts/wine-run.sh runs a
# program in the Wine prefix of the caller's (or a fresh one of its own) on
# the X server in DISPLAY, with the Wine set-up of scripts/lib/wine.sh.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh
                       ABSOLUTE)
