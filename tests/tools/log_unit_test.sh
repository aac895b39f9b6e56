#!/usr/bin/env bash
# The kestrov-log@ unit: systemd-analyze verify finds nothing to say about it, and its start
# script, run as systemd would run it, records a meter given as a device path into a folder of
# its own and refuses an instance that is neither a by-id name nor a /dev path.
# Usage: log_unit_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
unit=$source_dir/packaging/kestrov-log@.service

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! command -v systemd-analyze >/dev/null; then
    echo "FAIL: systemd-analyze is missing: install systemd (scripts/setup.sh does)" >&2
    exit 1
fi

work=$(mktemp -d)
sim=
cleanup() {
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== systemd-analyze verify"
mkdir "$work/units"
cp "$unit" "$work/units/"
ln -s kestrov-log@.service "$work/units/kestrov-log@dev-ttyUSB0.service"
# It warns about what it ignores but still succeeds, so its output must be empty too.
report=$(cd "$work/units" && PATH="$build/tools:$PATH" systemd-analyze verify ./kestrov-log@dev-ttyUSB0.service 2>&1) ||
    fail "systemd-analyze verify fails: $report"
[ -z "$report" ] || fail "systemd-analyze verify reports: $report"

echo "== the start script"
# As systemd runs it: its "$$" is the shell's "$", its "%%" a "%".
line=$(sed -n 's/^ExecStart=//p' "$unit")
case "$line" in
    "/bin/sh -c '"*"' kestrov-log %I") ;;
    *) fail "ExecStart is not /bin/sh -c '...' kestrov-log %I: $line" ;;
esac
script=${line#"/bin/sh -c '"}
script=${script%"' kestrov-log %I"}
script=${script//\$\$/\$}
script=${script//%%/%}

"$build/tools/kestrov-sim" --dir "$work/ports" --rate 20 >/dev/null 2>&1 &
sim=$!
for _ in $(seq 1 500); do [ -L "$work/ports/COM1" ] && break; sleep 0.02; done
device=$(readlink "$work/ports/COM1")
mkdir "$work/state"
# %I of a path instance is the path without its leading slash.
if ! (cd "$work" && PATH="$build/tools:$PATH" STATE_DIRECTORY="$work/state" KESTROV_LOG_OPTIONS="--duration 1s" \
      /bin/sh -c "$script" kestrov-log "${device#/}" >"$work/out.txt" 2>&1); then
    fail "the start script failed: $(cat "$work/out.txt")"
fi
recordings=("$work/state/${device##*/}"/kestrov-*.csv)
if [ ! -f "${recordings[0]}" ]; then
    fail "no recording in $work/state/${device##*/}: $(ls -R "$work/state")"
else
    head -n 1 "${recordings[0]}" | grep -qx 'time,elapsed_s,voltage_V,current_A,power_W,resistance_ohm,charge_Ah,energy_Wh' ||
        fail "the recording has no header"
    [ "$(wc -l <"${recordings[0]}")" -gt 5 ] || fail "the recording holds no readings"
fi

status=0
(PATH="$build/tools:$PATH" STATE_DIRECTORY="$work/state" /bin/sh -c "$script" kestrov-log "etc/passwd/x" >"$work/out.txt" 2>&1) ||
    status=$?
[ "$status" -eq 2 ] || fail "an instance that is not a device was not refused with 2 (got $status)"
grep -q "neither a by-id name nor a /dev path" "$work/out.txt" || fail "no words for a bad instance: $(cat "$work/out.txt")"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
