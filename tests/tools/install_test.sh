#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree: every file in its place and
# nothing else, the menu entry valid and pointing at what was installed, and the launcher starting
# the program in the user's own folder.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
run=$build/run

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! command -v desktop-file-validate >/dev/null; then
    echo "FAIL: desktop-file-validate is missing: install desktop-file-utils (scripts/setup.sh does)" >&2
    exit 1
fi

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/pre fix"   # a space, so that unquoted paths show

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

echo "== the installed tree"
{
    printf '%s\n' bin/kestrov bin/kestrov-log bin/kestrov-ports bin/kestrov-sim bin/kestrov-view lib/kestrov/kestrov \
        lib/kestrov/kestrov-keyring.so lib/kestrov/kestrov-sound.so \
        lib/systemd/system/kestrov-log@.service share/applications/org.example.Kestrov.desktop \
        share/applications/org.example.Kestrov.View.desktop share/doc/kestrov/README.md \
        share/doc/kestrov/many-meters.md share/doc/kestrov/kestrov-log-feed.conf \
        share/doc/kestrov/copyright share/doc/kestrov/changelog.Debian.gz share/lintian/overrides/kestrov \
        share/icons/hicolor/256x256/apps/kestrov.png \
        share/metainfo/org.example.Kestrov.metainfo.xml share/metainfo/org.example.Kestrov.View.metainfo.xml \
        share/man/man5/Kestrov.inf.5.gz share/man/man5/Kestrov.ini.5.gz share/zsh/vendor-completions/_kestrov
    for program in kestrov kestrov-log kestrov-ports kestrov-sim kestrov-view; do
        printf '%s\n' "share/man/man1/$program.1.gz" "share/bash-completion/completions/$program"
    done
    (cd "$run" && find BMP LCD Sounds -type f) | sed 's|^|share/kestrov/|'
} | sort >"$work/expected"
(cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$work/installed"
diff -u "$work/expected" "$work/installed" >&2 || fail "the installed files differ from the expected ones (- expected, + installed)"

for program in bin/kestrov bin/kestrov-log bin/kestrov-ports bin/kestrov-sim bin/kestrov-view lib/kestrov/kestrov; do
    [ -x "$prefix/$program" ] || fail "$program is not executable"
done
sh -n "$prefix/bin/kestrov" || fail "the launcher is not a valid shell script"
diff -r "$run/BMP" "$prefix/share/kestrov/BMP" >/dev/null || fail "installed BMP pictures differ from the generated ones"
diff -r "$run/LCD" "$prefix/share/kestrov/LCD" >/dev/null || fail "installed LCD pictures differ from the generated ones"

icon="$prefix/share/icons/hicolor/256x256/apps/kestrov.png"
# PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers.
header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
[ "${header:0:16}" = 89504e470d0a1a0a ] || fail "the icon is not a PNG file"
[ "${header:32:16}" = 0000010000000100 ] || fail "the icon is not 256x256 (IHDR size ${header:32:16})"

echo "== the menu entry"
entry="$prefix/share/applications/org.example.Kestrov.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects org.example.Kestrov.desktop"
[ -z "$report" ] || fail "desktop-file-validate reports: $report"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program in bin"
[ -f "$prefix/share/icons/hicolor/256x256/apps/$icon_name.png" ] || fail "Icon=$icon_name is not an installed icon"
grep -qx 'Categories=Utility;Electronics;' "$entry" || fail "the entry is not in the Utility and Electronics categories"
viewer="$prefix/share/applications/org.example.Kestrov.View.desktop"
report=$(desktop-file-validate "$viewer" 2>&1) || fail "desktop-file-validate rejects org.example.Kestrov.View.desktop"
[ -z "$report" ] || fail "desktop-file-validate reports: $report"
[ -x "$prefix/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$viewer")" ] || fail "org.example.Kestrov.View.desktop's Exec is not installed"
grep -qx 'MimeType=text/csv;' "$viewer" || fail "org.example.Kestrov.View.desktop does not open CSV files"

echo "== the launcher"
# start_launcher HOME XDG_DATA_HOME [FOLDER]: starts bin/kestrov in that environment (an empty
# value: unset), from FOLDER (default: the work folder).
start_launcher() {
    local env=(env -u XDG_DATA_HOME -u HOME)
    [ -z "$1" ] || env+=("HOME=$1")
    [ -z "$2" ] || env+=("XDG_DATA_HOME=$2")
    (cd "${3:-$work}" && exec "${env[@]}" "$prefix/bin/kestrov") >"$work/launcher.log" 2>&1 &
    pid=$!
}
# until_started FOLDER: waits until the program wrote its settings there; false if it ended, runs
# elsewhere, or the deadline passed.
until_started() {
    local deadline=$((SECONDS + 60)) program
    program=$(readlink -f "$prefix/lib/kestrov/kestrov")
    while [ ! -s "$1/Kestrov.inf" ]; do
        kill -0 "$pid" 2>/dev/null || return 1
        if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] && [ "$(readlink "/proc/$pid/cwd")" != "$1" ]; then
            echo "    the program runs in $(readlink "/proc/$pid/cwd")" >&2
            return 1
        fi
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
stop_launcher() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}
# check_folder NAME FOLDER: the program runs there, with the pictures and ports/ at hand.
check_folder() {
    local name=$1 folder=$2
    if ! until_started "$folder"; then
        fail "$name: the program did not start in $folder"
        sed 's/^/    /' "$work/launcher.log" >&2
        stop_launcher
        return
    fi
    [ "$(readlink "/proc/$pid/cwd")" = "$folder" ] || fail "$name: the program runs in $(readlink "/proc/$pid/cwd"), not $folder"
    [ -d "$folder/ports" ] || fail "$name: no ports/ folder in $folder"
    [ -f "$folder/BMP/Skin.bmp" ] || fail "$name: no BMP/Skin.bmp in $folder"
    [ "$(readlink -f "$folder/LCD")" = "$(readlink -f "$prefix/share/kestrov/LCD")" ] ||
        fail "$name: LCD does not lead to the installed pictures"
    stop_launcher
}

home="$work/home of user"
mkdir -p "$home"
start_launcher "$home" ""
check_folder "first start" "$home/.local/share/kestrov"
[ "$(readlink -f "$home/.local/share/kestrov/BMP")" = "$(readlink -f "$prefix/share/kestrov/BMP")" ] ||
    fail "first start: BMP does not lead to the installed pictures"

# A user's own skin (a real BMP folder) is kept; a link left by an earlier installation is renewed.
data="$work/data home"
mkdir -p "$data/kestrov"
cp -r "$prefix/share/kestrov/BMP" "$data/kestrov/BMP"
touch "$data/kestrov/BMP/mine"
ln -s "$work/gone/LCD" "$data/kestrov/LCD"
start_launcher "$home" "$data"
check_folder "XDG_DATA_HOME with an own skin" "$data/kestrov"
[ -f "$data/kestrov/BMP/mine" ] && [ ! -L "$data/kestrov/BMP" ] || fail "the user's own BMP folder was not kept"

# A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say.
rm -rf "$home/.local"
start_launcher "$home" "relative" "$work"
check_folder "relative XDG_DATA_HOME" "$home/.local/share/kestrov"
[ ! -e "$work/relative" ] || fail "relative XDG_DATA_HOME: a folder was made under the current one"

# Installed into the user's own ~/.local, the per-user folder is the installed share/kestrov itself.
own="$work/own home"
cmake --install "$build" --prefix "$own/.local" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
prefix="$own/.local"
start_launcher "$own" ""
check_folder "installed into ~/.local" "$own/.local/share/kestrov"

message=$(env -u HOME -u XDG_DATA_HOME "$prefix/bin/kestrov" 2>&1) && fail "no HOME: the launcher did not fail"
grep -q "HOME is not set" <<<"$message" || fail "no HOME: unclear message: $message"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "install tree, menu entry and launcher: all checks passed"
