#!/usr/bin/env bash
# Measures sfxtool against tar and cp on the same bytes and prints the ratios:
#   bench/run.sh BUILD_DIR [WORK_DIR]
# WORK_DIR needs about 5 GiB free; it defaults to bench-work/ under the build folder.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
build=$(realpath "$1")
bench=$(dirname "$(realpath "$0")")
work=${2:-$build/bench-work}
sfxtool=$build/cli/sfxtool
runs=${RUNS:-3}
mkdir -p "$work"
cd "$work"
rm -rf ./*


echo "== copy_file_range against a buffered loop (s/GiB; ratio > 1: the kernel is faster)"
"$build/bench/bench_copy_range" "$work"

echo "== making a 1 GiB archive of 2,000 sounds"
"$build/bench/bench_make_archive" big.sfx 2000 1073741824 new.wav
"$sfxtool" unpack big.sfx ref >/dev/null
tar -cf waves.tar -C ref .
cat big.sfx waves.tar > /dev/null # into the page cache, as for every run below

prepare() { rm -rf out; mkdir out; sync; }
t_tar_x=$(best_of tar -xf waves.tar -C out)
t_unpack=$(best_of "$sfxtool" unpack big.sfx out)
rm -rf out
prepare() { rm -f copy.sfx; sync; }
t_cp=$(best_of cp big.sfx copy.sfx)
rm -f copy.sfx
prepare() { rm -f out.tar; sync; }
t_tar_c=$(best_of sh -c 'tar -cf out.tar -C ref . && sync out.tar')
rm -f out.tar
prepare() { rm -f out.sfx; sync; }
t_pack=$(best_of "$sfxtool" pack ref out.sfx)
rm -f out.sfx
prepare() { rm -f copy.sfx; sync; }
t_cp_sync=$(best_of sh -c 'cp big.sfx copy.sfx && sync copy.sfx')
rm -f copy.sfx
# The same bytes saved safely: a new file, flushed, renamed over the old one (which the file
# system then frees, as it does for every replace).
prepare() { cp big.sfx work.sfx; rm -f work.new; sync; }
t_cp_mv=$(best_of sh -c 'cp work.sfx work.new && sync work.new && mv work.new work.sfx')
rm -f work.new
prepare() { cp big.sfx work.sfx; sync; }
t_replace=$(best_of "$sfxtool" replace work.sfx 1000 new.wav)
# What the file system takes to free a 1 GiB file: every replace pays it when it renames over the
# old archive; cp + sync never deletes anything. With the `discard` mount option ext4 trims the
# freed blocks inside the unlink or rename, which makes this large.
prepare() { cp big.sfx work.sfx; sync; }
t_free=$(best_of rm work.sfx)
peak_kib() { { /usr/bin/time -v "$@" >/dev/null; } 2>&1 | awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'; }
mem_kib=$(peak_kib "$sfxtool" unpack big.sfx out)
cp big.sfx work.sfx
replace_kib=$(peak_kib "$sfxtool" replace work.sfx 1000 new.wav)

echo "== results (best of $runs, warm page cache)"
printf "unpack  %6.2fs   tar -xf %6.2fs   ratio %s (goal <= 1.1)\n" "$t_unpack" "$t_tar_x" "$(ratio "$t_unpack" "$t_tar_x")"
printf "unpack  %6.2fs   cp      %6.2fs   ratio %s (goal <= 1.5)\n" "$t_unpack" "$t_cp" "$(ratio "$t_unpack" "$t_cp")"
printf "pack    %6.2fs   tar -cf + sync %6.2fs   ratio %s (goal <= 1.1)\n" "$t_pack" "$t_tar_c" "$(ratio "$t_pack" "$t_tar_c")"
printf "replace %6.2fs   cp + sync %6.2fs   ratio %s (goal <= 1.2)\n" "$t_replace" "$t_cp_sync" "$(ratio "$t_replace" "$t_cp_sync")"
printf "replace %6.2fs   cp + sync + mv over the old %6.2fs   ratio %s\n" "$t_replace" "$t_cp_mv" "$(ratio "$t_replace" "$t_cp_mv")"
printf "freeing a 1 GiB file here takes %.2fs (mount options: %s)\n" "$t_free" "$(findmnt -no OPTIONS -T . || echo unknown)"
echo "unpack peak memory: $((mem_kib / 1024)) MiB (goal < 32 MiB)"
echo "replace peak memory: $((replace_kib / 1024)) MiB, for a new sound of $(($(stat -c %s new.wav) / 1024)) KiB"
"$build/bench/bench_lock" "$work"
echo "== Sondera's Sound View on a 10-minute 44.1 kHz stereo sound"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_sound_view" 5 40 | tail -3
cd / && rm -rf "$work"

# The conversion against sox.
"$bench/convert.sh" "$build"

# Many sounds in one rewrite against single replaces.
"$bench/batch.sh" "$build"

# Every sound's loudness against unpack.
"$bench/loudness.sh" "$build"

# Mod packs of thousands of sounds against replace --from.
"$bench/mods.sh" "$build"

# Wavloom's window while it unpacks and packs 40,000 sounds.
"$bench/wavloom.sh" "$build"

# A pack for a whole game (3 archives x 50 sounds) against three single replaces.
"$bench/game_mods.sh" "$build"
