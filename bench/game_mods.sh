#!/usr/bin/env bash
# Mods for a whole game: one pack of 3 archives x 50 sounds applied to a game of 3 x 256 MiB
# archives, and taken back, against three single replaces with the same waves (replace --from,
# one rewrite per archive, as the apply makes):
#   bench/game_mods.sh BUILD_DIR [WORK_DIR]
# Goals: apply and remove each at most 1.2 times the three replaces; peak memory under 32 MiB.
# WORK_DIR needs about 3 GiB; default bench-game/ in BUILD_DIR.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
build=$(realpath "$1")
work=${2:-$build/bench-game}
sfxtool=$build/cli/sfxtool
runs=${RUNS:-3}
mkdir -p "$work"
cd "$work"
rm -rf ./*

echo "== making a game of 3 archives of 256 MiB (1,000 sounds each) and a pack of 3 x 50 sounds"
mkdir pristine edit
for a in SOUNDS VOICES MUSIC; do
  "$build/bench/bench_make_archive" "pristine/$a.SFX" 1000 268435456 "new-$a.wav" >/dev/null
  mkdir "edit/$a"
  for k in $(seq 0 49); do ln "new-$a.wav" "edit/$a/$(printf %04d $((k * 19 + 3))).wav"; done
done
"$sfxtool" mod create pristine --from edit -o game.sfxmod --name bench >/dev/null
cp -r pristine game
cat game/*.SFX game.sfxmod >/dev/null # into the page cache, as for every run below

# Each run starts from the pristine game, its mod state gone.
restore() { for a in SOUNDS VOICES MUSIC; do cp "pristine/$a.SFX" "game/$a.SFX"; done; rm -rf game/.korvo-mods; }
prepare() { restore; sync; }
replaces() {
  for a in SOUNDS VOICES MUSIC; do "$sfxtool" replace "game/$a.SFX" --from "edit/$a" >/dev/null; done
}
t_replaces=$(median_of "$runs" replaces)
t_apply=$(median_of "$runs" "$sfxtool" mod apply game.sfxmod game)
prepare
m_apply=$(peak_mib "$sfxtool" mod apply game.sfxmod game)
for a in SOUNDS VOICES MUSIC; do cmp -s "pristine/$a.SFX" "game/$a.SFX" && { echo "apply changed nothing in $a"; exit 1; }; done

prepare() { restore; "$sfxtool" mod apply game.sfxmod game >/dev/null; sync; }
t_remove=$(median_of "$runs" "$sfxtool" mod remove bench game)
prepare
m_remove=$(peak_mib "$sfxtool" mod remove bench game)
for a in SOUNDS VOICES MUSIC; do cmp "pristine/$a.SFX" "game/$a.SFX"; done

printf "3 replace --from  %6.2fs\n" "$t_replaces"
printf "mod apply        %6.2fs  %4d MiB   ratio %s (goal <= 1.2; memory goal < 32 MiB)\n" \
  "$t_apply" "$m_apply" "$(ratio "$t_apply" "$t_replaces")"
printf "mod remove       %6.2fs  %4d MiB   ratio %s (goal <= 1.2; memory goal < 32 MiB)\n" \
  "$t_remove" "$m_remove" "$(ratio "$t_remove" "$t_replaces")"
cd / && rm -rf "$work"
