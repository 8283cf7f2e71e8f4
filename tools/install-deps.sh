#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build and the tests need, only those that are missing.
# `install-deps.sh windows`: what the Windows cross build and its tests under wine need instead
# (mingw-w64, wine, GoogleTest's source, the header-only CLI11 and nlohmann-json).
set -euo pipefail
if [ "${1:-}" = windows ]; then
  packages=(
    cmake ninja-build make
    g++-mingw-w64-x86-64-posix wine wine64
    googletest libcli11-dev nlohmann-json3-dev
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
