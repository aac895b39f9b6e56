#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for a bounded time on its
# committed seeds (fuzz/corpus/<target>/) plus what earlier runs found (build-fuzz/corpus/<target>/).
# Usage: scripts/fuzz.sh [seconds per target, default 60]
# Longer run, e.g. an hour each:  scripts/fuzz.sh 3600
# Targets run side by side, one a core (KESTROV_FUZZ_PARALLEL sets how many at once).
# A failing input is kept as build-fuzz/artifacts/<target>-crash-...; replay it with
#   build-fuzz/fuzz/<target>_fuzz build-fuzz/artifacts/<target>-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1
# The targets' run folders go to memory where it can: every settings save is synced to disk.
[ -w /dev/shm ] && export TMPDIR=/dev/shm

# KESTROV_JOBS limits the build's parallel jobs (default: ninja's own choice).
if ! command -v clang++-14 >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang-14 libclang-rt-14-dev
fi
build_start=$SECONDS
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja \
  -DKESTROV_WERROR=ON -DKESTROV_FUZZ=ON -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-fuzz ${KESTROV_JOBS:+-j "$KESTROV_JOBS"} parser_fuzz settings_fuzz convert_fuzz picture_fuzz
echo "-- fuzz targets built in $((SECONDS - build_start)) s"

mkdir -p build-fuzz/artifacts
failed=0
summary=()
# Input sizes per target. parser: every state it keeps (the mode, two inputs cut at six characters,
# two texts) is reached within two readings of a connect; 256 bytes hold about 20 readings, so longer
# streams only repeat. settings: a line past the 4096-character limit and the lines around it.
# convert and picture: libFuzzer's default of 4096 bytes; a picture's size is bounded where the
# program bounds it, by the size in its header.
max_len() {
  case $1 in
    parser) echo 256 ;;
    settings) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# One target on each core at a time: each still has its own core for its whole time.
parallel=${KESTROV_FUZZ_PARALLEL:-$(nproc)}
fuzz_one() {
  local target=$1 log=build-fuzz/$1.log
  # Absolute paths: the targets work in a run folder of their own.
  if build-fuzz/fuzz/${target}_fuzz -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=3072 \
       -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/artifacts/$target-" \
       "$PWD/build-fuzz/corpus/$target" "$PWD/fuzz/corpus/$target" >"$log" 2>&1; then
    echo ok >"build-fuzz/$target.result"
  else
    echo FAILED >"build-fuzz/$target.result"
  fi
}
targets=(parser settings convert picture)
running=0
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  rm -f "build-fuzz/$target.result"
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
  echo "== fuzz $target for ${seconds}s"
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

for target in "${targets[@]}"; do
  log=build-fuzz/$target.log
  result=$(cat "build-fuzz/$target.result" 2>/dev/null || echo FAILED)
  if [ "$result" != ok ]; then
    failed=1
    echo "== fuzz $target FAILED; the end of its log:"
    tail -n 60 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$target: ${runs:-?} executions in ${seconds}s, $result")
done
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
