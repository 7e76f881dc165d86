#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Velodial need.
# Idempotent: when everything is already there it only checks and returns.
#
#   scripts/setup.sh            everything (tests, the Windows leg, the package)
#   scripts/setup.sh --demo     only what building and showing the demo needs
#   scripts/setup.sh --package  what building and checking the Debian package needs
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # the running program
  qtbase5-dev libsdl2-dev libsdl2-mixer-dev
  libx11-dev libxext-dev libxcomposite-dev libxtst-dev libxi-dev libxfixes-dev
  libx11-xcb-dev libxcb-shm0-dev libxdamage-dev
  # the address's QR code in the console
  libqrencode-dev
  # the headless demo and the tests: a virtual X server, a window manager, a compositor,
  # and python3 (its ctypes) for with-x.sh and the tests to see them ready
  # (scripts/lib/x_ready.py)
  xvfb xauth openbox xcompmgr x11-utils python3
  # the skin generator and Qt draw text in DejaVu Sans
  fonts-dejavu-core
)
# the Debian package: dpkg-shlibdeps (dpkg-dev) works out its dependencies
# from the programs, which CPack finds with file; lintian checks it
PACKAGE_TOOLS=(dpkg-dev file lintian)
if [ "${1:-}" = "--package" ]; then
  PACKAGES+=("${PACKAGE_TOOLS[@]}")
elif [ "${1:-}" != "--demo" ]; then
  PACKAGES+=(
    "${PACKAGE_TOOLS[@]}"
    # the test command's first checks: the scripts through shellcheck, the C++
    # through clang-format
    shellcheck clang-format
    # fuzzing: clang with libFuzzer and the sanitizer runtimes
    clang libclang-rt-14-dev
    # a real decoder that reads the console's QR code back
    zbar-tools
    # a comma-decimal locale for the locale tests
    locales
    # the end-to-end test against the real emulator: DOSBox, nasm for our own
    # DOS stand-in game, and Mesa's software OpenGL for its OpenGL output
    dosbox nasm libgl1-mesa-dri
    # the dashboard page's end-to-end test and latency benchmark: headless Chromium
    chromium
    # the Windows backend: cross compiler and Wine to run its tests; Wine's
    # preloader reserves the addresses Windows keeps for itself before anything
    # else is mapped: without it, where the system happens to place a library
    # decides, and now and then a start fails with "failed to map the shared
    # user data"
    g++-mingw-w64-x86-64-posix wine wine64 wine64-preloader
    # a Linux program that reads the Windows program's dashboard stream under Wine
    curl
    # the complete Windows program: Qt and SDL built from Debian's source packages
    dpkg-dev make perl xz-utils
  )
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
