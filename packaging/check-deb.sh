#!/usr/bin/env bash
# Checks the .deb as a user meets it: builds it with CPack, runs lintian on it, installs it with
# apt-get, opens each manual page and loads the bash completion, starts the installed launcher on a
# fresh X server (Xvfb) with a fresh HOME, waits until the Kestrov window is up and the settings
# file was written in the per-user folder, then ends the program and removes the package again.
# Needs root (or sudo).
# Usage: packaging/check-deb.sh [build-folder]     (default: build-deb, an optimised build without tests)
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)

# The part that runs on the X server: start, wait for the window and the settings, end.
if [ "${1:-}" = "--on-display" ]; then
    home=$2
    folder=$home/.local/share/kestrov
    env -u XDG_DATA_HOME -u QT_QPA_PLATFORM HOME="$home" kestrov >"$home/kestrov.log" 2>&1 &
    pid=$!
    deadline=$((SECONDS + 60))
    # The main window: titled "Kestrov ..." and of the program's window class.
    until xwininfo -root -tree | grep -Eq '^ +0x[0-9a-f]+ "Kestrov[^"]*": \("kestrov" ' && [ -s "$folder/Kestrov.inf" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "FAIL: the program ended before its window showed; its output:" >&2
            cat "$home/kestrov.log" >&2
            exit 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "FAIL: no Kestrov window with Kestrov.inf in $folder within 60 s; its output:" >&2
            cat "$home/kestrov.log" >&2
            kill "$pid"
            exit 1
        fi
        sleep 0.2
    done
    echo "The Kestrov window is up: $(xwininfo -root -tree | grep -E '"Kestrov[^"]*": \("kestrov" ' | sed 's/^ *//')"
    echo "The settings are in $folder/Kestrov.inf"
    [ "$(readlink -f "$folder/BMP")" = /usr/share/kestrov/BMP ] || { echo "FAIL: BMP does not lead to /usr/share/kestrov/BMP" >&2; kill "$pid"; exit 1; }
    kill "$pid"
    wait "$pid" || true
    exit 0
fi

build=${1:-build-deb}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if dpkg-query -W -f='${Status}' kestrov 2>/dev/null | grep -q "install ok installed"; then
    echo "kestrov is installed already: this check installs and removes it, so remove it first (apt-get remove kestrov)" >&2
    exit 1
fi

echo "== build the package"
scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF -DKESTROV_SANITIZE=
rm -f "$build"/kestrov_*.deb
(cd "$build" && cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(cd "$build" && ls kestrov_*.deb)
dpkg-deb --field "$build/$deb" Package Version Architecture Depends

echo "== lintian"
if command -v lintian >/dev/null; then
    # Errors and warnings fail the check; lintian's note about running as root is about us.
    status=0
    lintian --fail-on error,warning "$build/$deb" >"$build/lintian.log" 2>&1 || status=$?
    grep -v 'running with root privileges' "$build/lintian.log" || true
    [ "$status" -eq 0 ] || { echo "FAIL: lintian reports errors or warnings" >&2; exit 1; }
else
    echo "FAIL: lintian is missing: install it (scripts/setup.sh does)" >&2
    exit 1
fi

work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq kestrov >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== install it with apt-get"
(cd "$build" && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "./$deb" >"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log" >&2; exit 1; }
installed=1
for file in /usr/bin/kestrov /usr/bin/kestrov-ports /usr/lib/kestrov/kestrov /usr/share/applications/org.example.Kestrov.desktop \
    /usr/share/icons/hicolor/256x256/apps/kestrov.png /usr/share/kestrov/BMP/Skin.bmp \
    /usr/share/metainfo/org.example.Kestrov.metainfo.xml /usr/share/doc/kestrov/copyright; do
    [ -e "$file" ] || { echo "FAIL: the package did not install $file" >&2; exit 1; }
done
[ "$(command -v kestrov)" = /usr/bin/kestrov ] || { echo "FAIL: kestrov on the PATH is $(command -v kestrov), not /usr/bin/kestrov" >&2; exit 1; }
kestrov-ports --help >/dev/null

echo "== manual pages and completion"
for page in kestrov kestrov-log kestrov-view kestrov-ports kestrov-sim Kestrov.inf Kestrov.ini; do
    # man finds each page by its name alone, as a user asks for it; it warns about nothing.
    warnings=$(MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null) || { echo "FAIL: man $page: $warnings" >&2; exit 1; }
    [ -z "$warnings" ] || { echo "FAIL: man $page warns: $warnings" >&2; exit 1; }
done
for program in kestrov kestrov-log kestrov-view kestrov-ports kestrov-sim; do
    # bash-completion loads a program's completion from this folder at its first TAB.
    bash -c 'set -e; source /usr/share/bash-completion/bash_completion; source "$1"; complete -p "$2" >/dev/null' \
        _ "/usr/share/bash-completion/completions/$program" "$program" ||
        { echo "FAIL: the bash completion of $program does not load" >&2; exit 1; }
done

echo "== start the installed launcher on Xvfb with a fresh HOME"
home="$work/home"
mkdir -p "$home"
# A display number of our own choosing, away from :99 where other X tests start theirs.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24" "$here/packaging/check-deb.sh" --on-display "$home"

echo "== remove the package"
DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq kestrov >/dev/null
installed=0
for file in /usr/bin/kestrov /usr/lib/kestrov /usr/share/kestrov /usr/share/applications/org.example.Kestrov.desktop \
    /usr/share/man/man1/kestrov.1.gz /usr/share/bash-completion/completions/kestrov; do
    [ ! -e "$file" ] || { echo "FAIL: $file is left after removing the package" >&2; exit 1; }
done
echo "check-deb: the package installs, starts and removes cleanly"
