#!/usr/bin/env bash
# Kills `sfxtool replace` with SIGKILL at random moments and counts what each kill left:
#   bench/kill.sh BUILD_DIR [KILLS] [WORK_DIR]
# old: the archive as it was; new: the archive with the sound replaced; broken: anything else;
# leftovers: files other than the archive in its folder afterwards (none may stay, ever).
set -euo pipefail
build=$(realpath "$1")
kills=${2:-30}
work=${3:-$build/kill-work}
sfxtool=$build/cli/sfxtool
mkdir -p "$work"
cd "$work"
rm -rf ./*
mkdir archive
"$build/bench/bench_make_archive" base.sfx 200 268435456 new.wav
cp base.sfx expect.sfx
"$sfxtool" replace expect.sfx 100 new.wav >/dev/null
old=$(md5sum <base.sfx) new=$(md5sum <expect.sfx)
# How long one replace takes, so the kills fall inside it.
cp base.sfx archive/K.sfx
t0=$(date +%s%N); "$sfxtool" replace archive/K.sfx 100 new.wav >/dev/null; t1=$(date +%s%N)
span_us=$(((t1 - t0) / 1000))
n_old=0 n_new=0 n_broken=0 n_left=0
for _ in $(seq "$kills"); do
  rm -rf archive && mkdir archive && cp base.sfx archive/K.sfx
  "$sfxtool" replace archive/K.sfx 100 new.wav >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v s="$span_us" -v r="$RANDOM" 'BEGIN { printf "%.6f", s * r / 32768 / 1e6 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  case "$(md5sum <archive/K.sfx)" in
    "$old") n_old=$((n_old + 1)) ;;
    "$new") n_new=$((n_new + 1)) ;;
    *) n_broken=$((n_broken + 1)) ;;
  esac
  n_left=$((n_left + $(find archive -mindepth 1 ! -name K.sfx | wc -l)))
done
echo "replace takes $((span_us / 1000)) ms here; $kills kills at random moments inside it:"
echo "old $n_old / new $n_new / broken $n_broken / leftovers $n_left"
cd / && rm -rf "$work"
