#!/usr/bin/env bash
# The AppStream data and the menu entries as built: appstreamcli accepts the data without a
# warning, each component launches a menu entry of the same name that desktop-file-validate
# accepts, names the program's version as its newest release, and provides programs the build makes.
# Usage: metainfo_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for tool in appstreamcli desktop-file-validate; do
    command -v $tool >/dev/null ||
        { echo "FAIL: $tool is missing: install appstream and desktop-file-utils (scripts/setup.sh does)" >&2; exit 1; }
done

shopt -s nullglob
files=("$build"/packaging/metainfo/*.metainfo.xml)
[ "${#files[@]}" -eq 2 ] || fail "expected the data of two components, found ${#files[@]}"
for file in "${files[@]}"; do
    id=$(basename "$file" .metainfo.xml)
    report=$(appstreamcli validate --no-net --no-color "$file" 2>&1) || fail "appstreamcli rejects $id: $report"
    # Pedantic notes (P:) are style; information, warnings and errors are not accepted.
    grep -E '^ *[IWE]: ' <<<"$report" >&2 && fail "appstreamcli reports on $id"
    grep -q "<id>$id</id>" "$file" || fail "$id: the file name is not the component's id"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$file")
    [ "$launchable" = "$id.desktop" ] || fail "$id launches '$launchable', not $id.desktop"
    entry=$source/packaging/$launchable
    if [ -f "$entry" ]; then
        report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $launchable: $report"
        [ -z "$report" ] || fail "desktop-file-validate reports on $launchable: $report"
    else
        fail "$id launches $launchable, which is not in packaging/"
    fi
    newest=$(grep -o '<release [^>]*>' "$file" | head -1)
    grep -q "version=\"$version\"" <<<"$newest" || fail "$id: the newest release is not $version: $newest"
    for binary in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$file"); do
        [ -x "$build/tools/$binary" ] || [ -x "$build/run/$binary" ] || fail "$id provides $binary, which the build does not make"
    done
    grep -q '<screenshot' "$file" && ! grep -q '<image>https://' "$file" && fail "$id: screenshots need https addresses"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "AppStream data and menu entries: all checks passed"
