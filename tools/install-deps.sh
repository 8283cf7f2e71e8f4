#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build and the tests need, only those that are missing.
# `install-deps.sh windows`: what the Windows cross build and its tests under wine need instead
# (mingw-w64, wine, GoogleTest's source, the header-only CLI11 and nlohmann-json);
# `install-deps.sh windows-deps`: what tools/windows-deps.sh needs to cross-build the libraries
# from Debian's sources (Debian's own Qt for Qt's host tools, ICU's native build, NSIS).
set -euo pipefail
if [ "${1:-}" = windows-deps ]; then
  packages=(
    cmake ninja-build make pkg-config g++ python3 curl dpkg-dev
    g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools nsis
  )
elif [ "${1:-}" = windows ]; then
  packages=(
    cmake ninja-build make
    g++-mingw-w64-x86-64-posix wine wine64
    googletest libcli11-dev nlohmann-json3-dev
    # the sound tests' server (tests/with-pulse.sh), reached through wine's sound driver
    pulseaudio pulseaudio-utils
  )
elif [ "${1:-}" = package ]; then
  packages=(
    help2man dpkg-dev file xvfb xauth xdotool imagemagick
    # xdg-mime reads file types through mimetype (libfile-mimeinfo-perl) outside a desktop session
    lintian appstream-util desktop-file-utils xdg-utils shared-mime-info
    libfile-mimeinfo-perl
  )
else
  packages=(
    g++ cmake ninja-build make pkg-config
    qt6-base-dev libsdl2-dev libcli11-dev
    libsndfile1-dev libsoxr-dev libebur128-dev
    libzip-dev nlohmann-json3-dev libssl-dev libicu-dev
    libgtest-dev libgmock-dev
    pulseaudio pulseaudio-utils
    time fonts-dejavu-core
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
