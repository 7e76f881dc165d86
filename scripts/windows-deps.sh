#!/usr/bin/env bash
# Builds the Windows libraries Velodial needs (SDL2, SDL2_mixer, Qt 5 static)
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
# files under the cache folder; the system's apt configuration is left alone.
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
. /etc/os-release
release=${VERSION_CODENAME:?/etc/os-release names no release}
apt_dir=$cache_root/apt-$release
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $release main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $release-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $release-security main
EOF
apt_options=(
  -o Dir::Etc::sourcelist="$apt_dir/sources.list"
  -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Get::List-Cleanup=0
)
# apt hands downloads to its unprivileged user, who cannot enter a private
# folder under root's home; the files are checked against the signed indexes
# either way.
if [ "$(id -u)" -eq 0 ]; then apt_options+=(-o APT::Sandbox::User=root); fi

# The index is refreshed once a day; a stale one still names versions that
# can be fetched while the archive keeps them.
stamp=$apt_dir/updated
if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
  say "reading Debian's source index ($release)..."
  if apt-get "${apt_options[@]}" -q update >"$apt_dir/update.log" 2>&1; then
    touch "$stamp"
  elif [ -f "$stamp" ]; then
    say "could not refresh the source index; using the one from $(date -r "$stamp")"
  else
    cat "$apt_dir/update.log" >&2
    fail "could not read Debian's source index"
  fi
fi

source_version() {
  local v
  v=$(apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
    awk '/^Version:/ {print $2}' | sort -V | tail -1)
  [ -n "$v" ] || fail "Debian's source index has no package $1"
  echo "$v"
}
sdl_pkg=libsdl2
mixer_pkg=libsdl2-mixer
qt_pkg=qtbase-opensource-src
sdl_version=$(source_version $sdl_pkg)
mixer_version=$(source_version $mixer_pkg)
qt_version=$(source_version $qt_pkg)

# --- the recipes: everything that shapes the result is part of the key ----------
# $PREFIX and $SRC are filled in when a step runs.
sdl_configure='$SRC/configure --host=x86_64-w64-mingw32 --prefix=$PREFIX --disable-static --enable-shared'
# Debian's SDL2_mixer source comes without its generated configure script;
# its CMake build serves. WAV only: that is all Velodial plays.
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
qt_configure='$SRC/configure -prefix $PREFIX -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -opensource -confirm-license -release -static -static-runtime -optimize-size
  -nomake examples -nomake tests -no-compile-examples
  -no-opengl -no-dbus -no-icu -no-openssl -no-fontconfig -no-glib -no-zstd
  -qt-zlib -qt-libpng -no-libjpeg -no-gif -qt-pcre -qt-harfbuzz -no-freetype
  -no-sql-sqlite -no-sql-odbc -no-feature-sql -no-feature-network -no-feature-xml
  -no-feature-testlib -no-feature-concurrent
  -no-feature-vulkan -no-direct2d -no-feature-tabletevent'
compiler="$(${host}-g++-posix --version | head -1) $(${host}-g++-posix -dumpfullversion)"
compiler+=" $(dpkg-query -W -f='${Package} ${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev 2>/dev/null || true)"
recipe="compiler: $compiler
$sdl_pkg $sdl_version: $sdl_configure
$mixer_pkg $mixer_version: $mixer_configure
$qt_pkg $qt_version: $qt_configure"
key=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-16)
prefix=$cache_root/$key

if [ -f "$prefix/.complete" ]; then
  say "cached: $prefix"
  echo "$prefix"
  exit 0
fi

# --- a cold build -----------------------------------------------------------------
say "building SDL2 $sdl_version, SDL2_mixer $mixer_version and Qt $qt_version for $host"
say "(about 25 minutes on two cores; logs in $cache_root/build-$key)"
work=$cache_root/build-$key
# The libraries' files name their prefix (pkg-config files, sdl2-config, Qt's
# tools), so they are built in place; the stamp marks a finished prefix. A
# run that stopped part-way keeps the sources and the libraries it finished;
# the one it was building starts over in a clean folder, since a build killed
# mid-way can leave truncated objects and empty makefiles behind that make
# takes for finished.
if [ ! -d "$work" ]; then
  rm -rf "$prefix"
  mkdir -p "$work/bin" "$work/src"
fi
mkdir -p "$prefix"
# Builds of other recipes are dead weight once this one starts.
for old in "$cache_root"/build-*; do
  [ "$old" = "$work" ] || rm -rf "$old"
done

# The configure scripts call the plain tool names; these pick the POSIX
# thread model, which std::thread needs.
for t in gcc g++ c++ cpp gcc-ar gcc-nm gcc-ranlib; do
  ln -sf "$(command -v ${host}-$t-posix)" "$work/bin/${host}-$t"
done
export PATH="$work/bin:$PATH"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=

fetch() { # package version -> extracted source directory on stdout
  local dir=$work/src/$1
  if [ ! -f "$dir/unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt-get "${apt_options[@]}" -q source --download-only "$1=$2" >"$work/fetch-$1.log" 2>&1) ||
      {
        cat "$work/fetch-$1.log" >&2
        fail "could not fetch the source of $1 $2"
      }
    (cd "$dir" && dpkg-source --no-check -x ./*.dsc tree >>"$work/fetch-$1.log" 2>&1) ||
      {
        cat "$work/fetch-$1.log" >&2
        fail "could not unpack the source of $1"
      }
    touch "$dir/unpacked"
  fi
  echo "$dir/tree"
}

step() { # name log command...: runs one step, shows the log's end when it fails
  local name=$1 log=$2
  shift 2
  local start=$SECONDS
  say "  $name..."
  if ! "$@" >"$log" 2>&1; then
    tail -40 "$log" >&2
    fail "$name failed (full log: $log)"
  fi
  say "  $name: $((SECONDS - start)) s"
}

run_configure() { # source-dir configure-line
  local SRC=$1 PREFIX=$prefix
  eval "set -- ${2//$'\n'/ }"
  "$@"
}

library() { # name short-name source-dir configure-line build-command install-command
  local name=$1 short=$2 src=$3 configure=$4 build_cmd=$5 install_cmd=$6
  if [ -f "$work/$short.done" ]; then
    say "  $name: built before"
    return
  fi
  rm -rf "$work/$short-build"
  mkdir -p "$work/$short-build"
  cd "$work/$short-build"
  step "$name configure" "$work/$short-configure.log" run_configure "$src" "$configure"
  step "$name build" "$work/$short-build.log" $build_cmd
  step "$name install" "$work/$short-install.log" $install_cmd
  touch "$work/$short.done"
}

say "  fetching the sources..."
sdl_src=$(fetch $sdl_pkg "$sdl_version")
mixer_src=$(fetch $mixer_pkg "$mixer_version")
qt_src=$(fetch $qt_pkg "$qt_version")

library SDL2 sdl "$sdl_src" "$sdl_configure" "make -j$jobs" "make install"
library SDL2_mixer mixer "$mixer_src" "$mixer_configure" "cmake --build . -j $jobs" "cmake --install ."
library Qt qt "$qt_src" "$qt_configure" "make -j$jobs" "make install"

printf '%s\n' "$recipe" >"$prefix/RECIPE"
touch "$prefix/.complete"
rm -rf "$work"
say "done in $((SECONDS / 60)) min: $prefix"
echo "$prefix"
