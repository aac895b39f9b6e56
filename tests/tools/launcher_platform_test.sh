#!/usr/bin/env bash
# The launcher's choice of Qt platform: XWayland (xcb) on a Wayland desktop unless the user chose
# a platform; everything else, and every argument, passed through unchanged.
# Usage: launcher_platform_test.sh BUILD_FOLDER
set -euo pipefail
launcher=$1/packaging/kestrov
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree shaped as the installed one, with a stand-in program that reports what it was given.
program_rel=$(sed -n 's/^program=\$here\///p' "$launcher")
pictures_rel=$(sed -n 's/^pictures=\$(cd -- "\$here\/\([^"]*\)".*/\1/p' "$launcher")
mkdir -p "$work/bin" "$(dirname "$work/bin/$program_rel")" "$work/bin/$pictures_rel/BMP" "$work/bin/$pictures_rel/LCD"
cp "$launcher" "$work/bin/kestrov"
cat >"$work/bin/$program_rel" <<'PROGRAM'
#!/bin/sh
printf 'QT_QPA_PLATFORM=%s WAYLAND_DISPLAY=%s' "${QT_QPA_PLATFORM-<unset>}" "${WAYLAND_DISPLAY-<unset>}"
for a in "$@"; do printf ' [%s]' "$a"; done
echo
PROGRAM
chmod +x "$work/bin/kestrov" "$work/bin/$program_rel"

failures=0
# check NAME EXPECTED ENV...: runs the launcher with exactly that environment (and a HOME).
check() {
    local name=$1 expected=$2
    shift 2
    local got
    got=$(env -i HOME="$work/home" PATH=/usr/bin:/bin "$@" "$work/bin/kestrov" --port COM2 "two words")
    if [ "$got" != "$expected" ]; then
        echo "FAIL $name: got '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}
args=" [--port] [COM2] [two words]"
check "Wayland, no platform chosen" "QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-0$args" WAYLAND_DISPLAY=wayland-0
check "Wayland, an empty choice" "QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-0$args" WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=
check "Wayland, the user chose wayland" "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-0$args" WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland
check "Wayland, the user chose offscreen" "QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY=wayland-0$args" WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=offscreen
check "X11 session" "QT_QPA_PLATFORM=<unset> WAYLAND_DISPLAY=<unset>$args" DISPLAY=:0
check "empty WAYLAND_DISPLAY" "QT_QPA_PLATFORM=<unset> WAYLAND_DISPLAY=$args" WAYLAND_DISPLAY=
check "X11 with a choice" "QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY=<unset>$args" QT_QPA_PLATFORM=offscreen
[ "$failures" -eq 0 ] || exit 1
echo "launcher platform choice: all cases pass"
