#!/usr/bin/env bash
# Usage: tools/run-demo.sh BUILD_DIR
# Builds demo/demo.sfx with its index demo/demo.txt from generated effects, lists it, unpacks it
# into demo/Wave and, when there is a display and Sondera is built, opens Sondera in demo/.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
sfxtool="$build/cli/sfxtool"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$root"
"$build/tools/gendemo" "$work"
mkdir -p demo
rm -rf demo/Wave # so that a second run unpacks into a fresh folder
"$sfxtool" pack "$work" demo/demo.sfx
cp "$work/demo.txt" demo/demo.txt

echo
echo "\$ sfxtool list demo/demo.sfx"
"$sfxtool" list demo/demo.sfx
echo
echo "\$ sfxtool unpack demo/demo.sfx"
"$sfxtool" unpack demo/demo.sfx

if [ -n "${DISPLAY:-}" ] && [ -x "$build/editor/sondera" ]; then
    echo
    echo "Starting Sondera in $root/demo"
    cd demo
    "$build/editor/sondera"
fi
