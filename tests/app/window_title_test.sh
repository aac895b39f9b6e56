#!/bin/sh
# The main window's title on a real X server, as a taskbar reads it: while a recording runs (here
# started by --record), WM_NAME and _NET_WM_NAME both say "Kestrov — recording".
# Usage: window_title_test.sh BUILD_DIR (exit 77: skipped, no Xvfb or xprop here)
set -eu
build=$1
for tool in xvfb-run xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build/run/BMP" "$work/BMP"
ln -s "$build/run/LCD" "$work/LCD"
cd "$work"
export LC_ALL=C.UTF-8
xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  QT_QPA_PLATFORM=xcb "$1" --record >program.log 2>&1 &
  program=$!
  names=""
  # Until the window shows with the title asked for, at most 30 s.
  deadline=$(($(date +%s) + 30))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    for id in $(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"Kestrov.*/\1/p"); do
      names="$(xprop -id "$id" WM_NAME _NET_WM_NAME)"
      case "$names" in
        *"WM_NAME"*"= \"Kestrov — recording\""*"_NET_WM_NAME"*"= \"Kestrov — recording\""*) break 2 ;;
      esac
    done
    sleep 0.1
  done
  kill "$program"
  wait "$program" || true
  echo "$names"
  case "$names" in
    *"WM_NAME"*"= \"Kestrov — recording\""*"_NET_WM_NAME"*"= \"Kestrov — recording\""*) exit 0 ;;
  esac
  echo "the window title does not say it records"; cat program.log; exit 1
' sh "$build/run/kestrov"
