#!/usr/bin/env bash
# Wavloom's window while it unpacks and packs an archive of 40,000 sounds (COUNT, default 40000):
# the longest time it does not repaint, asked from outside every 10 ms. Goal: at most 100 ms.
#   bench/wavloom.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build=$(realpath "$1")
count=${COUNT:-40000}
work=${2:-$build/bench-wavloom}
rm -rf "$work"
mkdir -p "$work"
"$build/bench/bench_make_archive" "$work/many.sfx" "$count" $((count * 4000))
echo "== Wavloom on $count sounds"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_wavloom" "$work/many.sfx"
rm -rf "$work"
