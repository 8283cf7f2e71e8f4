#!/usr/bin/env bash
# Many sounds in one rewrite against one replace and against one replace per sound, on the same
# archive and the same waves:
#   bench/batch.sh BUILD_DIR [WORK_DIR]
# replace --from with 50 waves on a 256 MiB archive of 256 sounds, against a single replace of
# its middle sound (goal: at most 1.2 times as long) and against 50 single replaces; median of
# $RUNS runs (5) for the first two, of $SINGLE_RUNS (3) for the 50 replaces; peak memory of each.
# Then 10,000 files keyed by name against the same keyed by number.
# WORK_DIR needs about 1 GiB free; it defaults to bench-batch/ under the build folder.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
build=$(realpath "$1")
work=${2:-$build/bench-batch}
sfxtool=$build/cli/sfxtool
runs=${RUNS:-5}
single_runs=${SINGLE_RUNS:-3}
mkdir -p "$work"
cd "$work"
rm -rf ./*


echo "== making a 256 MiB archive of 256 sounds and 50 replacements"
"$build/bench/bench_make_archive" big.sfx 256 268435456 new.wav
mkdir waves
numbers=()
for k in $(seq 0 49); do
  numbers+=($((k * 5 + 2)))
  cp new.wav "waves/$(printf %04d $((k * 5 + 2))).wav"
done
cat big.sfx waves/* >/dev/null # into the page cache, as for every run below

prepare() { cp big.sfx work.sfx; sync; }
t_from=$(median_of "$runs" "$sfxtool" replace work.sfx --from waves)
t_one=$(median_of "$runs" "$sfxtool" replace work.sfx 128 new.wav)
fifty() { for n in "${numbers[@]}"; do "$sfxtool" replace work.sfx "$n" "waves/$(printf %04d "$n").wav"; done; }
t_fifty=$(median_of "$single_runs" fifty)
cp big.sfx work.sfx
m_from=$(peak_mib "$sfxtool" replace work.sfx --from waves)
cp big.sfx work.sfx
m_one=$(peak_mib "$sfxtool" replace work.sfx 128 new.wav)
# The same batch once more by single replaces: the archives must come out the same.
cp big.sfx batch.sfx
"$sfxtool" replace batch.sfx --from waves >/dev/null
cp big.sfx one-by-one.sfx
for n in "${numbers[@]}"; do "$sfxtool" replace one-by-one.sfx "$n" "waves/$(printf %04d "$n").wav" >/dev/null; done
same=$(cmp -s batch.sfx one-by-one.sfx && echo "byte-identical" || echo "DIFFERENT")

echo "== results (median, warm page cache)"
printf "replace --from, 50 sounds   %6.2fs\n" "$t_from"
printf "one replace                 %6.2fs   ratio %s (goal <= 1.2)\n" "$t_one" "$(ratio "$t_from" "$t_one")"
printf "50 replaces, one by one     %6.2fs   ratio %s\n" "$t_fifty" "$(ratio "$t_from" "$t_fifty")"
echo "peak memory: replace --from $m_from MiB, one replace $m_one MiB (a wave is $(($(stat -c %s new.wav) / 1024)) KiB)"
echo "replace --from and 50 single replaces give $same archives"
printf "freeing the old archive at each save: mount options %s\n" "$(findmnt -no OPTIONS -T . || echo unknown)"

# Files keyed by their sounds' names (in capitals, against names in mixed case, as Unicode folds
# them) against files keyed by number: each name is folded once, so both grow with the count.
echo "== keying 10,000 files by name and by number (replace --from --dry-run)"
"$build/bench/bench_make_archive" many.sfx 10000 40000000 small.wav >/dev/null
seq 0 9999 | awk '{printf "K\303\244fer Summen %05d\n", $1}' >many.txt
mkdir named numbered
for i in $(seq 0 9999); do
  ln small.wav "named/K$(printf '\303\204')FER SUMMEN $(printf %05d "$i").wav"
  ln small.wav "numbered/$(printf %04d "$i").wav"
done
t_named=$(median_of 3 "$sfxtool" replace many.sfx --from named --dry-run)
t_numbered=$(median_of 3 "$sfxtool" replace many.sfx --from numbered --dry-run)
printf "by name %6.2fs   by number %6.2fs   ratio %s (goal <= 1.5)\n" "$t_named" "$t_numbered" \
  "$(ratio "$t_named" "$t_numbered")"
cd / && rm -rf "$work"
