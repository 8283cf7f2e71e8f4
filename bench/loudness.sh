#!/usr/bin/env bash
# list --loudness against unpack, which also reads every sample once, on the same archive:
#   bench/loudness.sh BUILD_DIR [WORK_DIR]
# A 256 MiB archive of 1,000 sounds (22050 Hz mono 16-bit); median of $RUNS runs (5) of each,
# warm page cache; goal: list --loudness at most 1.5 times as long as unpack. Peak memory of each.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
build=$(realpath "$1")
work=${2:-$build/bench-loudness}
sfxtool=$build/cli/sfxtool
runs=${RUNS:-5}
mkdir -p "$work"
cd "$work"
rm -rf ./*


echo "== making a 256 MiB archive of 1000 sounds"
"$build/bench/bench_make_archive" big.sfx 1000 268435456
cat big.sfx >/dev/null

prepare() { rm -rf Wave; }
t_list=$(median_of "$runs" "$sfxtool" list big.sfx --loudness)
t_unpack=$(median_of "$runs" "$sfxtool" unpack big.sfx Wave)
m_list=$(peak_mib "$sfxtool" list big.sfx --loudness)

echo "== results (median of $runs, warm page cache, $(nproc) cores)"
printf "list --loudness  %6.2fs\n" "$t_list"
printf "unpack           %6.2fs   ratio %s (goal <= 1.5)\n" "$t_unpack" \
  "$(echo "$t_list $t_unpack" | awk '{printf "%.2f", $1/$2}')"
echo "list --loudness peak memory: $m_list MiB"
cd / && rm -rf "$work"
