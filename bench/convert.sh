#!/usr/bin/env bash
# sfxtool convert against sox on the same conversions of the same files, side by side: a 10-minute
# 48 kHz stereo float wave made 22050 Hz mono 16-bit (sox at its very-high quality, -v), and a
# 10-minute MP3 made 384 kHz stereo 32-bit (1.8 GB of output: the conversion streams, so its
# memory stays the same whatever the size). Prints both times (best of $RUNS, warm page cache),
# their ratio, peak memory and, for the first, the SNR of the resampled sine in each result.
#   bench/convert.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
build=$(realpath "$1")
work=${2:-$build/bench-convert}
sfxtool=$build/cli/sfxtool
sine=$build/bench/bench_sine
runs=${RUNS:-3}
minutes=${MINUTES:-10}
if ! command -v sox >/dev/null; then
  echo "convert bench: sox is not installed (apt-get install sox); nothing to compare with" >&2
  exit 0
fi
if [ ! -x "$sine" ]; then
  echo "convert bench: built without the conversion; skipped" >&2
  exit 0
fi
mkdir -p "$work"
cd "$work"
rm -f ./*.wav peak.txt

# sox and the tools speak on stderr as they work; the timings need none of it.
quiet() { "$@" 2>/dev/null; }

echo "== making a $minutes-minute 48 kHz stereo float wave"
"$sine" make in.wav $((minutes * 60))
cat in.wav >/dev/null # into the page cache, for both

ours=(sfxtool convert in.wav ours.wav --rate 22050 --channels 1 --bits 16)
# Mixed down before the rate change, as ours does: sox's fastest chain for the same result.
theirs=(sox in.wav -b 16 sox.wav channels 1 rate -v 22050)
t_ours=$(best_of quiet "$sfxtool" "${ours[@]:1}")
t_sox=$(best_of quiet "${theirs[@]}")
m_ours=$(peak_mib "$sfxtool" "${ours[@]:1}" 2>/dev/null)
m_sox=$(peak_mib "${theirs[@]}" 2>/dev/null)
snr_ours=$("$sine" snr ours.wav)
snr_sox=$("$sine" snr sox.wav)

echo "== results (best of $runs)"
printf "%-58s %6.2fs  %4d MiB  SNR %6.2f dB\n" "${ours[*]}" "$t_ours" "$m_ours" "$snr_ours"
printf "%-58s %6.2fs  %4d MiB  SNR %6.2f dB\n" "${theirs[*]}" "$t_sox" "$m_sox" "$snr_sox"
echo "$t_ours $t_sox $snr_ours $snr_sox" |
  awk '{printf "time ratio %.2f (goal <= 1.0); SNR difference %+.2f dB (goal within 1 dB)\n", $1/$2, $3-$4}'
rm -f ./*.wav

if sox -h 2>&1 | grep -qw mp3; then
  echo "== making a $minutes-minute MP3 of it"
  "$sine" make in.mp3 $((minutes * 60))
  ours=(sfxtool convert in.mp3 ours.wav --rate 384000 --channels 2 --bits 32)
  theirs=(sox in.mp3 -b 32 sox.wav rate -v 384000)
  t_ours=$(best_of quiet "$sfxtool" "${ours[@]:1}")
  t_sox=$(best_of quiet "${theirs[@]}")
  m_ours=$(peak_mib "$sfxtool" "${ours[@]:1}" 2>/dev/null)
  m_sox=$(peak_mib "${theirs[@]}" 2>/dev/null)
  echo "== results (best of $runs)"
  printf "%-66s %6.2fs  %4d MiB\n" "${ours[*]}" "$t_ours" "$m_ours"
  printf "%-66s %6.2fs  %4d MiB\n" "${theirs[*]}" "$t_sox" "$m_sox"
  echo "$t_ours $t_sox $m_ours" |
    awk '{printf "time ratio %.2f (goal <= 1.0); peak memory %d MiB (goal < 64)\n", $1/$2, $3}'
else
  echo "convert bench: this sox reads no MP3 (apt-get install libsox-fmt-mp3); the MP3 half skipped" >&2
fi
cd / && rm -rf "$work"
