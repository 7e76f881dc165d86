#!/usr/bin/env bash
# Builds the Windows libraries Velodial needs (SDL2, SDL2_mixer, Qt 5 static,
# libqrencode static)
# from Debian's own source packages with Debian's MinGW-w64 compiler (64-bit,
# POSIX threads), and prints the prefix that holds them on its last line.
#
#   scripts/windows-deps.sh            build or reuse; prints the prefix
#
# The prefix is kept in a cache folder keyed on the source versions, the
# configure lines and the compiler, outside the source tree so that a clean
# clone on the same machine reuses it:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/velodial/windows-deps/<key>
# A cold build takes about 25 minutes on two cores (Qt is most of it); with the
# cache it takes seconds.
#
# The sources come through apt with a private source list and private index
# files under the cache folder (scripts/lib/debian-sources.sh); the system's
# apt configuration is left alone.
# Progress goes to stderr, the build logs to files beside the build.
set -euo pipefail

host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
cache_root=${VELODIAL_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velodial/windows-deps}
say() { echo "windows-deps: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

for tool in ${host}-gcc-posix ${host}-g++-posix ${host}-windres apt-get dpkg-source cmake make perl flock; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

mkdir -p "$cache_root"
# One build at a time per cache: a second caller waits, then finds the prefix.
exec 9>"$cache_root/.lock"
flock 9

# --- the private apt source list -------------------------------------------------
# shellcheck source=lib/debian-sources.sh
. "$(dirname "$0")/lib/debian-sources.sh"
debian_sources "$cache_root"

sdl_pkg=libsdl2
mixer_pkg=libsdl2-mixer
qt_pkg=qtbase-opensource-src
sdl_version=$(source_version $sdl_pkg)
mixer_version=$(source_version $mixer_pkg)
qt_version=$(source_version $qt_pkg)

# --- the recipes: everything that shapes the result is part of the key ----------
# $PREFIX and $SRC are filled in when a step runs.
# shellcheck disable=SC2016
sdl_configure='$SRC/configure --host=x86_64-w64-mingw32 --prefix=$PREFIX --disable-static --enable-shared'
# Debian's SDL2_mixer source comes without its generated configure script;
# its CMake build serves. WAV only: that is all Velodial plays.
# shellcheck disable=SC2016
mixer_configure='cmake -S $SRC -B . -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
  "-DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32;$PREFIX" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_PREFIX_PATH=$PREFIX -DCMAKE_INSTALL_PREFIX=$PREFIX
  -DBUILD_SHARED_LIBS=ON -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_CMD=OFF
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS= -DSDL2MIXER_WAVE=ON'
# Static Qt with what Velodial uses: Core, Gui, Widgets, the windows platform
# plugin, PNG. No OpenGL: Velodial paints in software everywhere. Debian's
# source leaves out the tablet (wintab) headers, so tablet events go too.
# shellcheck disable=SC2016
qt_configure='$SRC/configure -prefix $PREFIX -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -opensource -confirm-license -release -static -static-runtime -optimize-size
  -nomake examples -nomake tests -no-compile-examples
  -no-opengl -no-dbus -no-icu -no-openssl -no-fontconfig -no-glib -no-zstd
  -qt-zlib -qt-libpng -no-libjpeg -no-gif -qt-pcre -qt-harfbuzz -no-freetype
  -no-sql-sqlite -no-sql-odbc -no-feature-sql -no-feature-network -no-feature-xml
  -no-feature-testlib -no-feature-concurrent
  -no-feature-vulkan -no-direct2d -no-feature-tabletevent'
compiler=$(mingw_compiler)
recipe="compiler: $compiler
$sdl_pkg $sdl_version: $sdl_configure
$mixer_pkg $mixer_version: $mixer_configure
$qt_pkg $qt_version: $qt_configure"
key=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-16)
prefix=$cache_root/$key

# libqrencode (the console's QR code) is a small static library of its own,
# added to the prefix by a step with a key and a stamp of its own, so that a
# change of it never rebuilds Qt. It builds in a minute or less.
qr_pkg=qrencode
qr_version=$(source_version $qr_pkg)
# shellcheck disable=SC2016
qr_configure='cmake -S $SRC -B . -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
  -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_INSTALL_PREFIX=$PREFIX
  -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF'
qr_key=$(printf 'compiler: %s\n%s %s: %s\n' "$compiler" $qr_pkg "$qr_version" "$qr_configure" |
  sha256sum | cut -c1-16)
add_qrencode() {
  local stamp=$prefix/.qrencode-$qr_key
  [ -f "$stamp" ] && return
  say "building libqrencode $qr_version for $host into $prefix"
  work=$cache_root/qrencode-$qr_key
  mkdir -p "$work/src"
  library libqrencode qrencode "$(fetch $qr_pkg "$qr_version")" "$qr_configure" \
    "cmake --build . -j $jobs" "cmake --install ."
  printf '%s %s: %s\n' $qr_pkg "$qr_version" "$qr_configure" >"$prefix/RECIPE-qrencode"
  touch "$stamp"
  rm -rf "$work"
}

if [ -f "$prefix/.complete" ]; then
  add_qrencode
  say "cached: $prefix"
  echo "$prefix"
  exit 0
fi

# --- a cold build -----------------------------------------------------------------
say "building SDL2 $sdl_version, SDL2_mixer $mixer_version and Qt $qt_version for $host"
say "(about 25 minutes on two cores; logs in $cache_root/build-$key)"
start_build "$cache_root" "$key" "$prefix"

say "  fetching the sources..."
sdl_src=$(fetch $sdl_pkg "$sdl_version")
mixer_src=$(fetch $mixer_pkg "$mixer_version")
qt_src=$(fetch $qt_pkg "$qt_version")

library SDL2 sdl "$sdl_src" "$sdl_configure" "make -j$jobs" "make install"
library SDL2_mixer mixer "$mixer_src" "$mixer_configure" "cmake --build . -j $jobs" "cmake --install ."
library Qt qt "$qt_src" "$qt_configure" "make -j$jobs" "make install"

printf '%s\n' "$recipe" >"$prefix/RECIPE"
rm -rf "$work"
add_qrencode
touch "$prefix/.complete"
say "done in $((SECONDS / 60)) min: $prefix"
echo "$prefix"
