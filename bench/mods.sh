#!/usr/bin/env bash
# Mod packs of many sounds: planning and applying against replace --from with the same files.
#   bench/mods.sh BUILD_DIR [WORK_DIR]
# Plans (mod apply --dry-run) packs of 2,000, 4,000 and 8,000 sounds (CPU seconds: the goal is a
# straight line), applies a pack of 10,000 sounds against replace --from with the same waves
# (goal: at most 1.5 times as long) and gives the peak memory of each (goal: under 32 MiB), and
# of showing a pack of 30,000 sounds. WORK_DIR needs about 1 GiB; default bench-mods/ in BUILD_DIR.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
build=$(realpath "$1")
work=${2:-$build/bench-mods}
sfxtool=$build/cli/sfxtool
runs=${RUNS:-3}
mkdir -p "$work"
cd "$work"
rm -rf ./*

# make N: an archive of N sounds of about 2 KiB, its waves, and a pack replacing every sound.
make_set() {
  local n=$1
  "$build/bench/bench_make_archive" "a$n.sfx" "$n" $((n * 2048)) "new$n.wav" >/dev/null
  mkdir "w$n"
  for k in $(seq 0 $((n - 1))); do ln "new$n.wav" "w$n/$(printf %04d "$k").wav"; done
  "$sfxtool" mod create "a$n.sfx" --from "w$n" -o "p$n.sfxmod" >/dev/null
}
cpu_of() { /usr/bin/time -f %U+%S -o cpu.txt "$@" >/dev/null; awk -F+ '{printf "%.2f", $1+$2}' cpu.txt; }

echo "== planning: mod apply --dry-run (CPU seconds)"
for n in 2000 4000 8000; do
  make_set "$n"
  printf "%6d sounds  %6.2f s\n" "$n" "$(cpu_of "$sfxtool" mod apply --dry-run "p$n.sfxmod" "a$n.sfx")"
done

echo "== applying 10,000 sounds against replace --from with the same waves (median of $runs)"
make_set 10000
# Each run on the archive as it was, with no mods recorded in its folder.
prepare() { cp a10000.sfx work.sfx; rm -rf work.sfx.before-* .korvo-mods; sync; }
t_apply=$(median_of "$runs" "$sfxtool" mod apply p10000.sfxmod work.sfx)
t_from=$(median_of "$runs" "$sfxtool" replace work.sfx --from w10000)
prepare
m_apply=$(peak_mib "$sfxtool" mod apply p10000.sfxmod work.sfx)
prepare
m_from=$(peak_mib "$sfxtool" replace work.sfx --from w10000)
printf "mod apply     %6.2fs  %4d MiB\n" "$t_apply" "$m_apply"
printf "replace --from %5.2fs  %4d MiB   ratio %s (goal <= 1.5; memory goal < 32 MiB)\n" \
  "$t_from" "$m_from" "$(ratio "$t_apply" "$t_from")"

echo "== a pack of 30,000 sounds"
make_set 30000
m_show=$(peak_mib "$sfxtool" mod show p30000.sfxmod)
m_plan=$(peak_mib "$sfxtool" mod apply --dry-run p30000.sfxmod a30000.sfx)
echo "mod show $m_show MiB, mod apply --dry-run $m_plan MiB (goal < 32 MiB)"
cd / && rm -rf "$work"
