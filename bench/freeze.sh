#!/usr/bin/env bash
# Sondera's window on a 1.5 GiB archive (300 sounds, the longest over three minutes): the longest
# it stops answering, measured by repaint delay from outside its thread, while it loads, shows a
# row's tip, starts Play All, saves a sound and rewrites the archive until CANCEL; how long the
# cancel takes; then whether the archive is cmp-identical to before and nothing is left beside it.
#   tests/with-pulse.sh bench/freeze.sh BUILD_DIR [WORK_DIR]
# WORK_DIR needs about 3.5 GiB free; it defaults to bench-freeze/ under the build folder.
set -euo pipefail
build=$(realpath "$1")
work=${2:-$build/bench-freeze}
mkdir -p "$work"
cd "$work"
rm -rf ./*
"$build/bench/bench_make_archive" big.sfx 300 1610612736
for i in $(seq 0 299); do echo "sound $i"; done > big.txt
cp big.sfx before.sfx
ls > listed-before
# A sanitizer build's leak check (of the sound server's library) does not decide the figures.
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$build/bench/bench_freeze" "$work/big.sfx" "$work/short.wav" \
    "$work/saved.wav"
if cmp -s big.sfx before.sfx; then echo "archive   cmp-identical to before the cancelled rewrite"
else echo "archive   DIFFERS from before the cancelled rewrite"; fi
ls | grep -v -x -e short.wav -e saved.wav -e listed-after > listed-after
if diff -q listed-before listed-after >/dev/null; then echo "folder    nothing left beside the archive"
else echo "folder    left beside the archive:"; diff listed-before listed-after || true; fi
rm -f before.sfx
