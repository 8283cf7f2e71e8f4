#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang with ASan, UBSan and libFuzzer), writes
# their seed corpora from the tests' fixtures, and runs each target for SECONDS seconds (default
# 60) with its dictionary, in memory under 2 GiB. Prints each target's runs and coverage, and any
# finding (a crash-*, leak-* or timeout-* file under build/fuzz/findings/TARGET).
#   tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
if ! command -v clang++ >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
build=build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in fuzz_directory fuzz_chunks fuzz_index fuzz_convert fuzz_manifest fuzz_modpack fuzz_state; do
    [ -x "$build/fuzz/$t" ] && targets+=("$t")
  done
fi
rm -rf "$build/seeds"
"$build/fuzz/fuzz_seeds" "$build/seeds"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
found=0
for t in "${targets[@]}"; do
  case $t in
    fuzz_directory) seed=directory ;;
    fuzz_chunks) seed=chunks ;;
    fuzz_index) seed=index ;;
    fuzz_convert) seed=convert ;;
    fuzz_manifest) seed=manifest ;;
    fuzz_modpack) seed=modpack ;;
    fuzz_state) seed=state ;;
    *) seed=$t ;;
  esac
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1
    -artifact_prefix="$findings/")
  [ -f "fuzz/dict/$seed.dict" ] && options+=(-dict="fuzz/dict/$seed.dict")
  log=$build/$t.log
  echo "== $t for ${seconds}s"
  "$build/fuzz/$t" "${options[@]}" "$corpus" "$build/seeds/$seed" >"$log" 2>&1 || true
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" | sed 's/^stat::/   /'
  grep -Eo "cov: [0-9]+ ft: [0-9]+" "$log" | tail -1 | sed 's/^/   /'
  if ls "$findings"/* >/dev/null 2>&1; then
    found=1
    echo "   FINDINGS:"
    ls "$findings" | sed 's/^/     /'
    grep -m3 -E "ERROR|runtime error|SUMMARY" "$log" | sed 's/^/     /'
  else
    echo "   no finding"
  fi
done
exit $found
