#!/usr/bin/env bash
# Sets up, builds and runs every test headless: the normal build, the end-to-end test once more on
# a real X server (Xvfb), a compile (no run) of the program as a packager builds it (Release) and
# with clang, every fuzz target for about a minute, the whole suite again under AddressSanitizer +
# UBSan, and the threaded tests under ThreadSanitizer. Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build and test"
scripts/setup.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== end to end on a real X server (Xvfb)"
(cd build/tests/e2e && QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" ./e2e_test)

# The program and its tools only: these builds look for warnings that another optimiser or
# compiler finds, not for test failures.
program_targets="kestrov kestrov-ports kestrov-sim kestrov-log kestrov-view"
echo "== compile: Release build (g++)"
KESTROV_TARGETS="$program_targets" scripts/setup.sh build-release \
  -DCMAKE_BUILD_TYPE=Release -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF

echo "== compile: clang build"
CC=clang-14 CXX=clang++-14 KESTROV_TARGETS="$program_targets" scripts/setup.sh build-clang \
  -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF

echo "== fuzzing, about a minute a target"
scripts/fuzz.sh 60

echo "== AddressSanitizer + UBSan"
scripts/setup.sh build-asan -DKESTROV_SANITIZE=address -DKESTROV_BENCH=OFF
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (threaded tests)"
tsan=(-DKESTROV_WERROR=ON -DKESTROV_SANITIZE=thread -DKESTROV_BENCH=OFF)
cmake -S . -B build-tsan -G Ninja "${tsan[@]}" >/dev/null
# Each test is the executable of the same name: build only the threaded ones.
threaded=$(ctest --test-dir build-tsan -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p' | tr '\n' ' ')
KESTROV_TARGETS="$threaded" scripts/setup.sh build-tsan "${tsan[@]}"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded
