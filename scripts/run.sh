#!/usr/bin/env bash
# Sets up, builds and runs Kestrov in build/run, with the device simulator playing the meter on COM1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cd build/run
# The menu's "Open recording…" starts kestrov-view from the PATH.
export PATH="$PWD/../tools:$PATH"
../tools/kestrov-sim --dir ports --name COM1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
./kestrov
