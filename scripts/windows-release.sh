#!/usr/bin/env bash
# Cross-builds the complete Windows program with Debian's MinGW-w64 and packs
# the release zip for drivers: velodial.exe, the DLLs it needs, the default
# configuration (settings files, pictures, sound) and a short text.
#
#   scripts/windows-release.sh             -> build-windows/velodial-windows-x64.zip
#   BUILD_DIR=dir scripts/windows-release.sh
#
# The Windows libraries come from scripts/windows-deps.sh (about 25 minutes
# the first time, seconds afterwards). Besides velodial.exe the build holds
# velodial_demo.exe, the small tools and the Windows tests; warnings are
# errors.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/mingw-build.sh
. scripts/lib/mingw-build.sh

build=${BUILD_DIR:-build-windows}
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32
name=velodial-windows-x64

bash scripts/setup.sh
prefix=$(bash scripts/windows-deps.sh | tail -1)

mingw_configure "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  -DVELODIAL_BENCH=OFF -DVELODIAL_WERROR=ON
cmake --build "$build" -j "$jobs"

# --- the release folder -----------------------------------------------------------
stage=$build/release/$name
rm -rf "$build/release" "$build/$name.zip"
mkdir -p "$stage"
${host}-strip -o "$stage/velodial.exe" "$build/src/app/velodial.exe"
cp -r config/. "$stage/"
rm -f "$stage/screenshot.png"
# The overlay's x leaves the game window's side frame out; on Windows 10 and
# 11 at 100 % that frame is 8 pixels wide, so the Windows default makes up
# for it. README.txt says what to set for other frames.
sed -i 's/^x_adjustment = 0\r\?$/x_adjustment = 8/;
  s/^# Pixels added to the overlay window.s position, to line it up exactly\.$/&\n# x: 8 is the side frame of a standard Windows 10\/11 window at 100 % (README.txt)./' \
  "$stage/velodial.ini"
if ! grep -qx 'x_adjustment = 8' "$stage/velodial.ini"; then
  echo "windows-release: config/velodial.ini has no line \"x_adjustment = 0\" to make 8" >&2
  exit 1
fi
# Notepad before Windows 10 shows only CRLF line ends as such.
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"

# The DLLs velodial.exe needs, and theirs in turn, from the libraries' prefix
# and the compiler's runtime; Windows' own DLLs are not found there and stay.
dll_dirs=("$prefix/bin" "/usr/$host/lib" "$(dirname "$(${host}-g++-posix -print-libgcc-file-name)")")
pending=("$stage/velodial.exe")
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(${host}-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
    [ -e "$stage/$dll" ] && continue
    for dir in "${dll_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then
        ${host}-strip -o "$stage/$dll" "$dir/$dll"
        pending+=("$stage/$dll")
        break
      fi
    done
  done
done

(cd "$build/release" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "$build/$name.zip:"
(cd "$stage" && find . -type f -name '*.exe' -o -type f -name '*.dll' | sort | sed 's|^\./|  |')
echo "  $(stat -c %s "$build/$name.zip") bytes"
