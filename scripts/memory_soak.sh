#!/usr/bin/env bash
# Memory at full speed: kestrov-log and the window program (recording on, offscreen), each fed by its
# own simulator sending as fast as it reads (kestrov-sim --fast) for N minutes. Samples each
# program's resident memory (VmRSS) every 10 s, then checks that every reading the simulator wrote
# to the line became a row, and prints a table.
# Usage: scripts/memory_soak.sh [minutes, default 5] [both|log|window, default both]
# "both" runs the two side by side (four busy processes: mind the machine's cores). Not part of
# scripts/test.sh. Exits 1 when a reading is missing, memory reached 64 MiB, or it grew by more
# than 4 MiB after minute 1. The run folders are removed at the end unless KESTROV_KEEP_SOAK is set.
# KESTROV_SOAK_LOG and KESTROV_SOAK_WINDOW name other binaries to run (an older build, say).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
minutes=${1:-5}
which=${2:-both}
case "$which" in both) programs=(log window) ;; log | window) programs=("$which") ;;
  *) echo "usage: scripts/memory_soak.sh [minutes] [both|log|window]" >&2; exit 2 ;; esac
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "minutes: a whole number, at least 1" >&2; exit 2; }
limit_kb=$((64 * 1024))
allowance_kb=4096

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DKESTROV_WERROR=ON >/dev/null
ninja -C build ${KESTROV_JOBS:+-j "$KESTROV_JOBS"} kestrov kestrov-log kestrov-sim >/dev/null
log_bin=$(realpath "${KESTROV_SOAK_LOG:-build/tools/kestrov-log}")
window_bin=$(realpath "${KESTROV_SOAK_WINDOW:-build/run/kestrov}")
work=$(mktemp -d /tmp/kestrov-memory-soak.XXXXXX)
declare -A sim_pid program_pid
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for p in "${program_pid[@]}" "${sim_pid[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The recordings take about 0.9 GB a minute each.
  [ -n "${KESTROV_KEEP_SOAK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# The run folder of each program, with its own simulator on ports/COM1.
for p in "${programs[@]}"; do
  dir=$work/$p
  mkdir -p "$dir/ports"
  build/tools/kestrov-sim --dir "$dir/ports" --name COM1 --fast --seconds $((minutes * 60)) >"$dir/sim.out" 2>&1 &
  sim_pid[$p]=$!
  for _ in $(seq 100); do [ -L "$dir/ports/COM1" ] && break; sleep 0.1; done
  [ -L "$dir/ports/COM1" ] || { echo "the simulator made no port link in $dir/ports" >&2; exit 1; }
  if [ "$p" = log ]; then
    (cd "$dir" && exec "$log_bin" --port COM1 --speed 115200 --out "$dir/rows.csv" --quiet) \
      2>"$dir/program.err" &
  else
    ln -s "$root/build/run/BMP" "$dir/BMP"
    ln -s "$root/build/run/LCD" "$dir/LCD"
    (cd "$dir" && QT_QPA_PLATFORM=offscreen exec "$window_bin" --port COM1 --speed 115200 --connect --record) \
      >"$dir/program.out" 2>"$dir/program.err" &
  fi
  program_pid[$p]=$!
done

echo "memory soak: ${programs[*]} at full speed for $minutes minutes, in $work"
printf "%8s" "time_s"; for p in "${programs[@]}"; do printf "%16s" "$p rss KiB"; done; echo
declare -A first_minute peak
for p in "${programs[@]}"; do peak[$p]=0; first_minute[$p]=0; done
start=$SECONDS
next=0
while :; do
  running=0
  for p in "${programs[@]}"; do kill -0 "${sim_pid[$p]}" 2>/dev/null && running=1; done
  ((running)) || break
  if ((SECONDS - start >= next)); then
    printf "%8d" $((SECONDS - start))
    for p in "${programs[@]}"; do
      kb=$(rss_kb "${program_pid[$p]}")
      printf "%16d" "$kb"
      ((kb > peak[$p])) && peak[$p]=$kb
      ((next == 60)) && first_minute[$p]=$kb
    done
    echo
    next=$((next + 10))
  fi
  sleep 1
done

# The simulators have ended (after the reader took their last bytes): every reading they wrote
# should reach the file (the window program writes at least every quarter second), but the first:
# joining a stream, the parser takes the first unit letter "A" as the start of a reading, so the
# first reading only synchronises it.
status=0
printf "\n%-8s %14s %14s %12s %12s %12s %10s\n" program "readings sent" rows "KiB at 1 min" "KiB at end" "peak KiB" result
for p in "${programs[@]}"; do
  dir=$work/$p
  wait "${sim_pid[$p]}" || true
  sent=$(sed -n 's/^kestrov-sim: \([0-9]*\) readings sent$/\1/p' "$dir/sim.out")
  end_kb=$(rss_kb "${program_pid[$p]}")
  ((end_kb > peak[$p])) && peak[$p]=$end_kb
  rows_file=$dir/rows.csv
  [ "$p" = window ] && rows_file=$(find "$dir/recordings" -name '*.csv' 2>/dev/null | head -1)
  rows_file=${rows_file:-/dev/null}
  for _ in $(seq 60); do
    rows=$(($(wc -l <"$rows_file") - 1))
    [ "$rows" -ge $((${sent:-1} - 1)) ] && break
    sleep 1
  done
  kill -TERM "${program_pid[$p]}" 2>/dev/null || true
  wait "${program_pid[$p]}" 2>/dev/null || true
  rows=$(($(wc -l <"$rows_file") - 1))
  result=ok
  [ "$rows" = $((${sent:-1} - 1)) ] || result="ROWS"
  ((peak[$p] < limit_kb)) || result="$result,OVER"
  ((end_kb <= first_minute[$p] + allowance_kb)) || result="$result,GREW"
  [ "$result" = ok ] || { result=${result#ok}; result=${result#,}; status=1; }
  printf "%-8s %14s %14s %12s %12s %12s %10s\n" "$p" "${sent:-?}" "$rows" "${first_minute[$p]}" "$end_kb" "${peak[$p]}" "$result"
done
echo "(rows: every reading but the first, which only synchronises the parser)"
exit $status
