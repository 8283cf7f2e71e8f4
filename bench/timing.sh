# Timing helpers the bench scripts source. `prepare` (a function the script may define) runs
# before each timed run; without one, nothing does.
now() { date +%s.%N; }
declare -F prepare >/dev/null || prepare() { :; }
# best_of CMD...: the shortest wall time of $runs runs.
best_of() {
  local best=""
  for _ in $(seq "$runs"); do
    prepare
    local t0 t1
    t0=$(now); "$@" >/dev/null; t1=$(now)
    best=$(echo "$t0 $t1 ${best:-999999}" | awk '{d=$2-$1; print (d<$3)?d:$3}')
  done
  echo "$best"
}
# median_of N CMD...: the median wall time of N runs.
median_of() {
  local n=$1 times=()
  shift
  for _ in $(seq "$n"); do
    prepare
    local t0 t1
    t0=$(now); "$@" >/dev/null; t1=$(now)
    times+=("$(echo "$t0 $t1" | awk '{print $2-$1}')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
}
ratio() { echo "$1 $2" | awk '{printf "%.2f", $1/$2}'; }
# peak_mib CMD...: the command's peak resident memory in MiB (GNU time into ./peak.txt).
peak_mib() {
  /usr/bin/time -f %M -o peak.txt "$@" >/dev/null
  echo $(($(cat peak.txt) / 1024))
}
