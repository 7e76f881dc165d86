# shellcheck shell=bash
# Debian's source packages through apt, with a private source list and private
# index files under a cache folder, and the steps that build them with
# Debian's MinGW-w64; the system's apt configuration is left alone. Sourced by
# the scripts that build Windows programs from Debian's sources, which define
# say and fail and hold the cache folder's lock.
#
#   debian_sources <folder>      sets apt_options; reads the index once a day
#   source_version <package>     the newest version the index names
#   fetch <package> <version>    the unpacked source, Debian's patches applied,
#                                under $work/src; its folder on stdout
#   fetch_upstream <package> <version>
#                                the upstream tarball alone, checked against the
#                                package's signed description; its folder on stdout

debian_sources() { # cache-folder
  . /etc/os-release
  local release=${VERSION_CODENAME:?/etc/os-release names no release}
  local apt_dir=$1/apt-$release
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/sources.list" <<EOS
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $release main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $release-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $release-security main
EOS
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
  local stamp=$apt_dir/updated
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
}

source_version() {
  local v
  v=$(apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
    awk '/^Version:/ {print $2}' | sort -V | tail -1)
  [ -n "$v" ] || fail "Debian's source index has no package $1"
  echo "$v"
}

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

# Debian's patches serve Debian's own build; a program built for another
# system can do without them, and then without the file that holds them,
# which a mirror may lack. apt checks each file it fetches against the signed
# index, so a failed run can still leave a sound upstream tarball behind; it
# is taken only when its size and checksum match the description.
fetch_upstream() { # package version -> extracted upstream source directory on stdout
  local dir=$work/src/$1 log=$work/fetch-$1.log
  if [ ! -f "$dir/unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt-get "${apt_options[@]}" -q source --download-only "$1=$2" >"$log" 2>&1) ||
      say "  (apt could not fetch every file of $1 $2; the upstream tarball may serve: $log)"
    local dsc tarball sum size
    dsc=$(find "$dir" -maxdepth 1 -name '*.dsc' | head -1)
    [ -n "$dsc" ] || {
      cat "$log" >&2
      fail "could not fetch the description of $1 $2"
    }
    read -r sum size tarball < <(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0}
      on && $3 ~ /\.orig\.tar\./ {print $1, $2, $3; exit}' "$dsc")
    [ -n "${tarball:-}" ] || fail "the description of $1 $2 names no upstream tarball"
    if [ ! -f "$dir/$tarball" ] || [ "$(stat -c %s "$dir/$tarball")" != "$size" ] ||
      [ "$(sha256sum "$dir/$tarball" | cut -d' ' -f1)" != "$sum" ]; then
      cat "$log" >&2
      fail "could not fetch the upstream source of $1 $2"
    fi
    mkdir "$dir/tree"
    tar -xf "$dir/$tarball" -C "$dir/tree" --strip-components=1 >>"$log" 2>&1 ||
      {
        cat "$log" >&2
        fail "could not unpack the source of $1"
      }
    touch "$dir/unpacked"
  fi
  echo "$dir/tree"
}

# --- building with Debian's MinGW-w64 ------------------------------------------
#   mingw_compiler               the compiler and its packages, for a cache key
#   start_build <cache> <key> <prefix>
#                                sets work to the build folder and prefix to
#                                <prefix>, and puts the compiler's plain names
#                                first on the PATH
#   library <name> <short> <source> <configure> <build> <install>
#                                one library or program, configured, built and
#                                installed into $prefix, once per build folder

mingw_compiler() {
  local host=x86_64-w64-mingw32 compiler
  compiler="$(${host}-g++-posix --version | head -1) $(${host}-g++-posix -dumpfullversion)"
  compiler+=" $(dpkg-query -W -f='${Package} ${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev 2>/dev/null || true)"
  echo "$compiler"
}

start_build() { # cache-folder key prefix
  local cache_root=$1 key=$2 host=x86_64-w64-mingw32 t old
  work=$cache_root/build-$key
  prefix=$3
  # What is built names its prefix (pkg-config files, sdl-config, Qt's
  # tools), so it is built in place; the stamp marks a finished prefix. A
  # run that stopped part-way keeps the sources and the libraries it finished;
  # the one it was building starts over in a clean folder, since a build killed
  # mid-way can leave truncated objects and empty makefiles behind that make
  # takes for finished.
  if [ ! -d "$work" ]; then
    rm -rf "$3"
    mkdir -p "$work/bin" "$work/src"
  fi
  mkdir -p "$3"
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
  export PKG_CONFIG_LIBDIR="$3/lib/pkgconfig" PKG_CONFIG_PATH=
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
  # shellcheck disable=SC2034 # the configure line names them; eval fills them in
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
  cd "$work/$short-build" || fail "cannot enter $work/$short-build"
  step "$name configure" "$work/$short-configure.log" run_configure "$src" "$configure"
  # The build and install commands are split into their words on purpose.
  # shellcheck disable=SC2086
  step "$name build" "$work/$short-build.log" $build_cmd
  # shellcheck disable=SC2086
  step "$name install" "$work/$short-install.log" $install_cmd
  touch "$work/$short.done"
}
