#!/usr/bin/env bash
# The Debian package as a user meets it: made (make package), checked by lintian and the desktop
# metadata validators, installed with apt-get (which brings its dependencies), used (sfxtool on
# the demo archive, Sondera under Xvfb opening an archive given on its command line, the .sfx
# MIME type's default application), then removed: nothing of it may be left.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
tools/package.sh
deb=$(ls build/release/korvo-sound-tools_*.deb)
echo "== lintian $deb"
# Errors fail the check; warnings (none today) are printed.
lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "lintian found errors" >&2; exit 1; }

echo "== installing it"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "./$deb" >/dev/null
files=$(dpkg -L korvo-sound-tools)
for d in /usr/share/applications/sondera.desktop /usr/share/applications/wavloom.desktop; do
  desktop-file-validate "$d"
done
appstream-util validate-relax --nonet /usr/share/metainfo/io.github.korvo.*.metainfo.xml

echo "== using it"
sfxtool --version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/tools/gendemo "$work/src" >/dev/null
sfxtool pack "$work/src" "$work/demo.sfx"
cp "$work/src/demo.txt" "$work/demo.txt"
sfxtool list "$work/demo.sfx"
[ "$(xdg-mime query filetype "$work/demo.sfx")" = application/x-korvo-sfx ] ||
  { echo "demo.sfx is not application/x-korvo-sfx" >&2; exit 1; }
handler=$(xdg-mime query default application/x-korvo-sfx)
echo "default application for application/x-korvo-sfx: $handler"
[ "$handler" = sondera.desktop ] || { echo "Sondera is not the .sfx handler" >&2; exit 1; }
SFX_PROGRAMS=installed tools/screenshots.sh build/release build/release/package-screenshots
man -w sondera wavloom sfxtool >/dev/null

echo "== removing it"
$sudo apt-get remove --purge -y -qq korvo-sound-tools >/dev/null
left=0
while read -r f; do
  # Folders shared with other packages stay; every file of ours must be gone.
  if [ -e "$f" ] && [ ! -d "$f" ]; then echo "left behind: $f" >&2; left=1; fi
done <<<"$files"
[ $left -eq 0 ] && ! dpkg -s korvo-sound-tools >/dev/null 2>&1
echo "package: made, checked, installed, used and removed"
