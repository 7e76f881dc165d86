#!/usr/bin/env bash
# Builds DOSBox 0.74 for Windows, the emulator stores sell DOS games with,
# from Debian's `dosbox` source package, with SDL 1.2 from Debian's
# `libsdl1.2`, with Debian's MinGW-w64 compiler (64-bit), and prints the path
# of dosbox.exe on its last line. SDL.dll lies beside it; nothing else is
# needed to run it.
#
#   scripts/windows-dosbox.sh          build or reuse; prints the exe's path
#
# Cached like scripts/windows-deps.sh, keyed on the source versions, the
# configure lines, the patches and the compiler:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/velodial/windows-dosbox/<key>
# A cold build takes about four minutes on a busy machine; with the cache, under a
# second.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
cache_root=${VELODIAL_WINDOWS_DOSBOX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velodial/windows-dosbox}
say() { echo "windows-dosbox: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

for tool in ${host}-gcc-posix ${host}-g++-posix ${host}-objdump ${host}-strip apt-get dpkg-source make patch flock; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

# shellcheck source=lib/debian-sources.sh
. "$here/lib/debian-sources.sh"
debian_sources "$cache_root"

sdl_pkg=libsdl1.2
dosbox_pkg=dosbox
sdl_version=$(source_version $sdl_pkg)
dosbox_version=$(source_version $dosbox_pkg)

# --- the recipes: everything that shapes the result is part of the key ----------
# SDL 1.2 as the emulator's own Windows release has it: the GDI (windib) and
# DirectDraw (directx) video drivers, OpenGL, as a DLL. Its output goes to the
# console rather than to stdout.txt and stderr.txt beside the program, so that
# a test's log shows the emulator's messages. $PREFIX and $SRC are filled in
# when a step runs.
# shellcheck disable=SC2016
sdl_configure='$SRC/configure --host=x86_64-w64-mingw32 --prefix=$PREFIX --disable-static --enable-shared
  --disable-stdio-redirect'
# Debian's patches that serve its Linux build only and are taken back: one
# leaves a program that links SDL without SDL's own main (WinMain), so that
# every link test in DOSBox's configure fails.
sdl_reverted='dont_propagate_lpthread.diff'
# DOSBox from the upstream tarball: Debian's patches are for its Linux build.
# Without SDL_net (no modem or IPX), libpng (no screenshots), ALSA or curses.
# The compiler's C and C++ runtimes are linked in.
# shellcheck disable=SC2016
dosbox_configure='$SRC/configure --host=x86_64-w64-mingw32 --prefix=$PREFIX --with-sdl-prefix=$PREFIX
  --disable-sdltest --disable-alsatest --disable-alsa-midi
  "LDFLAGS=-static-libgcc -static-libstdc++"'
patches=("$here"/windows-dosbox/*.patch)
[ -e "${patches[0]}" ] || patches=()
patch_sums=none
if [ ${#patches[@]} -gt 0 ]; then patch_sums=$(cd "$here" && sha256sum "${patches[@]#"$here"/}"); fi
compiler=$(mingw_compiler)
recipe="compiler: $compiler
$sdl_pkg $sdl_version: $sdl_configure
$sdl_pkg without: $sdl_reverted
$dosbox_pkg $dosbox_version: $dosbox_configure
patches: $patch_sums"
key=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-16)
prefix=$cache_root/$key
exe=$prefix/bin/dosbox.exe

if [ -f "$prefix/.complete" ]; then
  say "cached: $exe"
  echo "$exe"
  exit 0
fi

# --- a cold build -----------------------------------------------------------------
say "building SDL $sdl_version and DOSBox $dosbox_version for $host (logs in $cache_root/build-$key)"
start_build "$cache_root" "$key" "$prefix"

say "  fetching the sources..."
sdl_src=$(fetch $sdl_pkg "$sdl_version")
dosbox_src=$(fetch_upstream $dosbox_pkg "$dosbox_version")
for p in $sdl_reverted; do
  if [ ! -f "$sdl_src/.reverted-$p" ]; then
    patch -d "$sdl_src" -R -p1 <"$sdl_src/debian/patches/$p" >>"$work/fetch-$sdl_pkg.log" 2>&1 ||
      fail "Debian's $p cannot be taken back (log: $work/fetch-$sdl_pkg.log)"
    touch "$sdl_src/.reverted-$p"
  fi
done
for p in "${patches[@]}"; do
  if [ ! -f "$dosbox_src/.patched-$(basename "$p")" ]; then
    patch -d "$dosbox_src" -p1 <"$p" >>"$work/fetch-$dosbox_pkg.log" 2>&1 ||
      fail "$(basename "$p") does not apply (log: $work/fetch-$dosbox_pkg.log)"
    touch "$dosbox_src/.patched-$(basename "$p")"
  fi
done

library SDL sdl "$sdl_src" "$sdl_configure" "make -j$jobs" "make install"
library DOSBox dosbox "$dosbox_src" "$dosbox_configure" "make -j$jobs" "make install-strip"

# Whatever DLL the exe still names that is not Windows' own comes from the
# compiler's runtime, and goes beside it.
dll_dirs=("$prefix/bin" "/usr/$host/lib" "$(dirname "$(${host}-g++-posix -print-libgcc-file-name)")")
for dll in $(${host}-objdump -p "$exe" "$prefix/bin/SDL.dll" | awk '/DLL Name:/ {print $3}' | sort -u); do
  [ -e "$prefix/bin/$dll" ] && continue
  for dir in "${dll_dirs[@]}"; do
    if [ -f "$dir/$dll" ]; then
      cp "$dir/$dll" "$prefix/bin/"
      break
    fi
  done
done

printf '%s\n' "$recipe" >"$prefix/RECIPE"
touch "$prefix/.complete"
rm -rf "$work"
say "done in $SECONDS s: $exe"
echo "$exe"
