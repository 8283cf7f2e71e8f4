#!/usr/bin/env bash
# Screenshots of Sondera (with the demo archive open) and Wavloom, taken under Xvfb, for the
# desktop metadata:
#   tools/screenshots.sh BUILD_DIR OUT_DIR   writes OUT_DIR/sondera.png and OUT_DIR/wavloom.png
# With SFX_PROGRAMS=installed it runs the installed programs (sondera, wavloom, sfxtool on PATH).
set -euo pipefail
build=$(realpath "$1")
out=$2
mkdir -p "$out"
out=$(realpath "$out")
if [ "${SFX_PROGRAMS:-}" = installed ]; then
  sondera=sondera wavloom=wavloom sfxtool=sfxtool
else
  sondera=$build/editor/sondera wavloom=$build/packer/wavloom sfxtool=$build/cli/sfxtool
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/gendemo" "$work/src" >/dev/null
mkdir -p "$work/demo"
"$sfxtool" pack "$work/src" "$work/demo/demo.sfx" >/dev/null
cp "$work/src/demo.txt" "$work/demo/demo.txt"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export HOME=$work # a fresh user: no settings, the home folder the demo's
unset PULSE_SERVER
export SDL_AUDIODRIVER=dummy

# Takes the window of program $1 (whose title starts with $2) into $4 once it has been drawn, after
# answering its message box titled $3 if that is given.
shoot() {
  local name=$1 title=$2 box=$3 file=$4
  shift 4
  "$@" >/dev/null 2>&1 &
  pids+=($!)
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title" | head -1)
  if [ -n "$box" ]; then
    # The message the program shows first (Sondera's count of sounds): OK, and the rows appear.
    local b
    b=$(timeout 20 xdotool search --sync --onlyvisible --name "^$box\$" | head -1)
    xdotool windowfocus --sync "$b" key Return
  fi
  sleep 1.5 # the lists fill and paint
  import -window "$id" "$file"
  echo "$name: $file ($(identify -format '%wx%h' "$file"))"
}
(cd "$work/demo" && shoot sondera "Sondera - " Sondera "$out/sondera.png" "$sondera" "$work/demo/demo.sfx")
(cd "$work" && shoot wavloom "Korvo Wavloom" "" "$out/wavloom.png" "$wavloom")
