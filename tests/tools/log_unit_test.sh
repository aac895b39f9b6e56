#!/usr/bin/env bash
# The kestrov-log@ unit: systemd-analyze verify finds nothing to say about it, its ExecStart is a
# plain kestrov-log command line, and that line, expanded as systemd expands it, records a meter
# given as a path instance into a folder of its own and looks a bare instance up in
# /dev/serial/by-id.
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
exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
mkdir "$work/units"
# As installed, with kestrov-log where systemd would find it: here, the build's.
sed "s|^ExecStart=kestrov-log |ExecStart=$build/tools/kestrov-log |" "$unit" >"$work/units/kestrov-log@.service"
ln -s kestrov-log@.service "$work/units/kestrov-log@dev-ttyUSB0.service"
# It warns about what it ignores but still succeeds, so its output must be empty too.
report=$(cd "$work/units" && systemd-analyze verify ./kestrov-log@dev-ttyUSB0.service 2>&1) ||
    fail "systemd-analyze verify fails: $report"
[ -z "$report" ] || fail "systemd-analyze verify reports: $report"
# With the feed's drop-in, its commented login lines taken in too.
mkdir "$work/units/kestrov-log@dev-ttyUSB0.service.d"
sed 's/^#LoadCredential=/LoadCredential=/; s/^#Environment=/Environment=/' "$source_dir/packaging/kestrov-log-feed.conf" \
    >"$work/units/kestrov-log@dev-ttyUSB0.service.d/feed.conf"
grep -q '^Environment="KESTROV_LOG_PASSWORD=--mqtt-password-file %d/mqtt-password"$' \
    "$work/units/kestrov-log@dev-ttyUSB0.service.d/feed.conf" || fail "the drop-in's password line is not one quoted assignment"
report=$(cd "$work/units" && systemd-analyze verify ./kestrov-log@dev-ttyUSB0.service 2>&1) ||
    fail "systemd-analyze verify fails with the feed's drop-in: $report"
[ -z "$report" ] || fail "systemd-analyze verify reports with the feed's drop-in: $report"
# The sandbox stays closed without the drop-in; the drop-in opens only the network and IP sockets.
grep -qx 'PrivateNetwork=yes' "$unit" || fail "the unit lost PrivateNetwork=yes"
grep -qx 'RestrictAddressFamilies=AF_UNIX' "$unit" || fail "the unit lost RestrictAddressFamilies=AF_UNIX"
grep -qx 'EnvironmentFile=-/etc/kestrov-log/%I.env' "$unit" || fail "no environment file per instance"
[ "$(grep -v '^#' "$source_dir/packaging/kestrov-log-feed.conf" | grep -c .)" -eq 3 ] ||
    fail "the drop-in sets more than [Service], PrivateNetwork and RestrictAddressFamilies"

echo "== the command line"
case "$exec_line" in
    "kestrov-log "*) ;;
    *) fail "ExecStart is not a plain kestrov-log command line: $exec_line" ;;
esac
grep -q '^WorkingDirectory=/$' "$unit" || fail "no WorkingDirectory=/ for path instances"
# The arguments systemd passes for an instance: %I the unescaped instance, %S /var/lib (here a
# folder of the test's), a bare $KESTROV_LOG_OPTIONS split at spaces, $KESTROV_LOG_FEED and
# $KESTROV_LOG_PASSWORD empty (no environment file, no drop-in).
arguments() {
    local line=${exec_line//%I/$1}
    line=${line//%S/$2}
    case "$line" in *%*) fail "a specifier this test does not expand: $line" ;; esac
    local words extra
    read -ra words <<<"$line"
    args=()
    for word in "${words[@]}"; do
        if [ "$word" = '$KESTROV_LOG_OPTIONS' ]; then
            read -ra extra <<<"$3"
            args+=("${extra[@]}")
        elif [ "$word" = '$KESTROV_LOG_FEED' ] || [ "$word" = '$KESTROV_LOG_PASSWORD' ]; then
            :
        else
            args+=("$word")
        fi
    done
}

"$build/tools/kestrov-sim" --dir "$work/ports" --rate 20 >/dev/null 2>&1 &
sim=$!
for _ in $(seq 1 500); do [ -L "$work/ports/COM1" ] && break; sleep 0.02; done
device=$(readlink "$work/ports/COM1")
mkdir "$work/state"
# %I of a path instance is the path without its leading slash, found from the working folder.
arguments "${device#/}" "$work/state" "--duration 1s"
if ! (cd / && PATH="$build/tools:$PATH" "${args[@]}" >"$work/out.txt" 2>&1); then
    fail "the command line failed: ${args[*]}: $(cat "$work/out.txt")"
fi
recordings=("$work/state/kestrov-log/${device#/}"/kestrov-*.csv)
if [ ! -f "${recordings[0]}" ]; then
    fail "no recording in $work/state/kestrov-log/${device#/}: $(ls -R "$work/state")"
else
    head -n 1 "${recordings[0]}" | grep -qx 'time,elapsed_s,voltage_V,current_A,power_W,resistance_ohm,charge_Ah,energy_Wh' ||
        fail "the recording has no header"
    [ "$(wc -l <"${recordings[0]}")" -gt 5 ] || fail "the recording holds no readings"
fi

# A bare instance is a /dev/serial/by-id name; one that is not there is refused with 2, as a
# meter absent at start is (and systemd tries again).
status=0
arguments "usb-Kestrov_test_absent-if00-port0" "$work/state" ""
(cd / && PATH="$build/tools:$PATH" "${args[@]}" >"$work/out.txt" 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "an absent by-id meter was not refused with 2 (got $status)"
grep -q "Cannot open /dev/serial/by-id/usb-Kestrov_test_absent-if00-port0: no such device" "$work/out.txt" ||
    fail "no words for an absent by-id meter: $(cat "$work/out.txt")"
[ ! -e "$work/state/kestrov-log/usb-Kestrov_test_absent-if00-port0" ] || fail "a folder was made for an absent meter"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
