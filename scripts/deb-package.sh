#!/usr/bin/env bash
# Builds Velodial as a driver's Release build and packs it as a Debian package:
# velodial and velodial_check in /usr/bin, the default configuration in
# /usr/share/velodial/config, the README in /usr/share/doc/velodial. The
# package's dependencies are read from the programs' libraries.
#
#   scripts/deb-package.sh                  -> build-release/velodial_<version>_amd64.deb
#   BUILD_DIR=dir scripts/deb-package.sh
#
# Install it with `apt install ./velodial_<version>_amd64.deb`; then
# `velodial --init ~/icr2-cockpit` makes a folder to start Velodial in.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-release}
jobs=${JOBS:-$(nproc)}

bash scripts/setup.sh --package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what the package holds: a driver's build needs no tests.
cmake --build "$build" -j "$jobs" --target velodial velodial_check
rm -f "$build"/velodial_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || {
  echo "deb-package: cpack failed:" >&2
  cat "$build/cpack.log" >&2
  exit 1
}
package=$(ls "$build"/velodial_*.deb)
echo "$package:"
dpkg-deb --field "$package" Version Depends | sed 's/^/  /'
echo "  $(stat -c %s "$package") bytes"
