#!/usr/bin/env bash
# Sondera's sound output over a long session, against a private PulseAudio server:
#   bench/sound.sh BUILD_DIR [SOUNDS [PAIRS]]
# The soak plays SOUNDS (5,000) short sounds to their end and stops PAIRS (1,000) others early, in a
# random order; it fails on a crash, a lost or an extra end, or a refused sound, and prints the
# process's memory at sound 1,000 and at the last. Then the time from a double click on a sound
# row to its first sample at the sink (median of 20), and what the window waits for and a listener
# hears: the pause between two sounds of Play All at the sink, and Stop and a new sound as the GUI
# thread sees them.
set -euo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "== soak: ${2:-5000} sounds to their end, ${3:-1000} stopped early"
"$root/tests/with-pulse.sh" "$build/bench/bench_soak" "${2:-5000}" "${3:-1000}"
echo "== double click to first sample"
"$root/tests/with-pulse.sh" "$build/bench/bench_play_latency" 20 | tail -1
echo "== Play All, Stop and a new sound"
"$root/tests/with-pulse.sh" "$build/bench/bench_play_all" 60 20
