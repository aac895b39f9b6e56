#!/usr/bin/env bash
# Sets up, builds and runs every test headless: the normal build, the end-to-end test once more on
# a real X server (Xvfb), a compile (no run) of the program as a packager builds it (Release) and
# with clang, every fuzz target for about a minute, the whole suite again under AddressSanitizer +
# UBSan, and the threaded tests under ThreadSanitizer. Warnings are errors in every build.
# Each phase prints its time as it ends, and a table of them closes the log (also after a failure).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

phase_names=()
phase_seconds=()
phase=""
phase_start=0
# phase NAME: ends the running phase (if any) and starts the next; "phase" alone ends the last.
phase() {
  if [ -n "$phase" ]; then
    phase_names+=("$phase")
    phase_seconds+=($((SECONDS - phase_start)))
    echo "-- $phase: $((SECONDS - phase_start)) s"
  fi
  phase=${1:-}
  phase_start=$SECONDS
  [ -z "$phase" ] || echo "== $phase"
}
time_summary() {
  local status=$? stopped=$phase
  phase
  echo "== time by phase"
  for i in "${!phase_names[@]}"; do
    printf '%6d s  %s%s\n' "${phase_seconds[$i]}" "${phase_names[$i]}" \
      "$([ "${phase_names[$i]}" = "$stopped" ] && [ "$status" -ne 0 ] && echo " (failed)")"
  done
  printf '%6d s  total (%d:%02d)\n' "$SECONDS" $((SECONDS / 60)) $((SECONDS % 60))
}
trap time_summary EXIT

phase "build"
scripts/setup.sh build
phase "tests"
ctest --test-dir build --output-on-failure -j "$jobs"

phase "end to end on a real X server (Xvfb)"
(cd build/tests/e2e && QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" ./e2e_test)

# The program and its tools only: these builds look for warnings that another optimiser or
# compiler finds, not for test failures. The Release build goes without precompiled headers, as a
# packager builds it: g++ 12 reports some warnings only without them (CMakeLists.txt).
program_targets="kestrov kestrov-ports kestrov-sim kestrov-log kestrov-view"
phase "compile: Release build (g++)"
KESTROV_TARGETS="$program_targets" scripts/setup.sh build-release \
  -DCMAKE_BUILD_TYPE=Release -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF -DKESTROV_PCH=OFF

phase "compile: clang build"
CC=clang-14 CXX=clang++-14 KESTROV_TARGETS="$program_targets" scripts/setup.sh build-clang \
  -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF

phase "fuzzing: clang build and about a minute a target"
scripts/fuzz.sh 60

phase "AddressSanitizer + UBSan: build"
scripts/setup.sh build-asan -DKESTROV_SANITIZE=address -DKESTROV_BENCH=OFF
phase "AddressSanitizer + UBSan: tests"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

phase "ThreadSanitizer: build of the threaded tests"
tsan=(-DKESTROV_WERROR=ON -DKESTROV_SANITIZE=thread -DKESTROV_BENCH=OFF)
cmake -S . -B build-tsan -G Ninja "${tsan[@]}" >/dev/null
# Each test is the executable of the same name: build only the threaded ones.
threaded=$(ctest --test-dir build-tsan -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p' | tr '\n' ' ')
KESTROV_TARGETS="$threaded" scripts/setup.sh build-tsan "${tsan[@]}"
phase "ThreadSanitizer: threaded tests"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded
