#!/usr/bin/env bash
# Sets up, builds and runs every test headless: the normal build, the end-to-end test once more on
# a real X server (Xvfb), a compile (no run) of the program as a packager builds it (Release) and
# with clang, every fuzz target for about a minute, the whole suite again under AddressSanitizer +
# UBSan, and the threaded tests under ThreadSanitizer. Warnings are errors in every build.
# Each phase prints its time as it ends, and a table of them closes the log (also after a failure).
# The suites mostly wait on timers, pipes and other processes, so the compiles that no test waits
# for run beside them at the lowest priority: the Release and clang compiles beside the normal
# tests, the ThreadSanitizer build beside the AddressSanitizer tests.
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
  local status=$1 stopped=$phase
  phase
  echo "== time by phase"
  for i in "${!phase_names[@]}"; do
    printf '%6d s  %s%s\n' "${phase_seconds[$i]}" "${phase_names[$i]}" \
      "$([ "${phase_names[$i]}" = "$stopped" ] && [ "$status" -ne 0 ] && echo " (failed)")"
  done
  printf '%6d s  total (%d:%02d)\n' "$SECONDS" $((SECONDS / 60)) $((SECONDS % 60))
}

# beside NAME COMMAND...: starts a compile in the background, at the lowest priority and in a
# process group of its own, its output in build/logs/NAME.log. joined NAME waits for it and
# fails the run when it failed, showing the end of its log.
declare -A beside_pid
beside() {
  local name=$1
  shift
  mkdir -p build/logs
  setsid nice -n 19 "$@" >"build/logs/$name.log" 2>&1 &
  beside_pid[$name]=$!
  echo "   (beside: $name, log in build/logs/$name.log)"
}
joined() {
  local name=$1 start=$SECONDS
  if ! wait "${beside_pid[$name]}"; then
    unset "beside_pid[$name]"
    tail -n 80 "build/logs/$name.log"
    echo "!! $name failed (whole log: build/logs/$name.log)"
    return 1
  fi
  unset "beside_pid[$name]"
  echo "-- $name: done, $((SECONDS - start)) s after the tests beside it"
}
end_run() {
  local status=$?
  for pid in "${beside_pid[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  time_summary "$status"
}
trap end_run EXIT

phase "build"
scripts/setup.sh build

# The program and its tools only: these builds look for warnings that another optimiser or
# compiler finds, not for test failures. The Release build goes without precompiled headers, as a
# packager builds it: g++ 12 reports some warnings only without them (CMakeLists.txt).
export program_targets="kestrov kestrov-ports kestrov-sim kestrov-log kestrov-view"
phase "tests (the Release and clang compiles beside them)"
beside release-and-clang bash -c 'set -e
  KESTROV_TARGETS="$program_targets" scripts/setup.sh build-release \
    -DCMAKE_BUILD_TYPE=Release -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF -DKESTROV_PCH=OFF
  CC=clang-14 CXX=clang++-14 KESTROV_TARGETS="$program_targets" scripts/setup.sh build-clang \
    -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF'
# One test more than cores: the longest test (about 210 s) mostly waits and keeps one place.
ctest --test-dir build --output-on-failure -j $((jobs + 1))
joined release-and-clang

phase "end to end on a real X server (Xvfb)"
(cd build/tests/e2e && QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" ./e2e_test)

phase "fuzzing: clang build and about a minute a target"
scripts/fuzz.sh 60

phase "AddressSanitizer + UBSan: build"
scripts/setup.sh build-asan -DKESTROV_SANITIZE=address -DKESTROV_BENCH=OFF

phase "AddressSanitizer + UBSan: tests (the ThreadSanitizer build beside them)"
# Each test is the executable of the same name: the ThreadSanitizer build makes only the threaded ones.
beside tsan-build bash -c 'set -e
  tsan=(-DKESTROV_WERROR=ON -DKESTROV_SANITIZE=thread -DKESTROV_BENCH=OFF)
  cmake -S . -B build-tsan -G Ninja "${tsan[@]}" >/dev/null
  threaded=$(ctest --test-dir build-tsan -N -L threaded | sed -n "s/^ *Test *#[0-9]*: *//p" | tr "\n" " ")
  KESTROV_TARGETS="$threaded" scripts/setup.sh build-tsan "${tsan[@]}"'
ctest --test-dir build-asan --output-on-failure -j $((jobs + 1))
joined tsan-build

phase "ThreadSanitizer: threaded tests"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded
