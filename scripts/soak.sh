#!/usr/bin/env bash
# The long soak: the program connected to the simulator at 115200-baud pacing, with the graph
# window plotting, for N minutes (default 60); the resident memory is logged every minute.
# Usage: scripts/soak.sh [minutes] [log file, default build/soak.log]
# Not part of scripts/test.sh. Fails when memory grew by more than 4 MiB after minute 1 or an
# error box was shown.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
log=${2:-build/soak.log}
export QT_QPA_PLATFORM=offscreen
scripts/setup.sh build >/dev/null
ninja -C build ${KESTROV_JOBS:+-j "$KESTROV_JOBS"} kestrov-soak >/dev/null
mkdir -p "$(dirname "$log")"
echo "soak for $minutes minutes, log in $log"
build/tests/hardening/kestrov-soak "$minutes" | tee "$log"
