#!/usr/bin/env bash
# Screenshots of Sondera's Sound View under Xvfb, of the whole screen: a sound, zoomed, with a
# selection, and the original with a replacement (edited, then fitted):
#   tools/soundview-shots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1")
out=$2
for program in bench/soundview_shots tools/gendemo cli/sfxtool; do
  [ -x "$build/$program" ] || { echo "$build/$program is not built (a build with its tests has it)" >&2; exit 1; }
done
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/gendemo" "$work/src" >/dev/null
mkdir -p "$work/demo"
"$build/cli/sfxtool" pack "$work/src" "$work/demo/demo.sfx" >/dev/null
cp "$work/src/demo.txt" "$work/demo/demo.txt"
# The replacement: another of the demo's sounds, longer than the one it replaces.
"$build/cli/sfxtool" extract "$work/demo/demo.sfx" 5 "$work/new.wav" >/dev/null

display=${DISPLAY_NUMBER:-:55}
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export HOME=$work SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
unset PULSE_SERVER

coproc SHOTS { ASAN_OPTIONS=detect_leaks=0 "$build/bench/soundview_shots" "$work/demo/demo.sfx" 2 "$work/new.wav" 2>/dev/null; }
pids+=($SHOTS_PID)
while read -r state <&"${SHOTS[0]}"; do
  import -window root "$out/soundview-$state.png"
  echo "$state: $out/soundview-$state.png"
  echo >&"${SHOTS[1]}"
done
