#!/usr/bin/env bash
# The .deb as Debian's tools see it: built by CPack from the build (its staged files stripped, as
# CPack strips them), lintian finds no error and no warning, the package runs no ldconfig, its
# dependencies are computed and name the libraries loaded at run time, its description has a
# synopsis that is not repeated and lines within 80 columns, and its changelog names its version.
# Usage: deb_test.sh BUILD_DIR SANITIZER   (exit status 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
if [ -n "${2:-}" ]; then
    echo "SKIP: a build with the $2 sanitizer is never packaged"
    exit 77
fi
if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is missing: install it (scripts/setup.sh does) to check the package"
    exit 77
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The build's own packaging settings, fed with an install of the build made here, so that making
# the package builds nothing.
cmake --install "$build" --strip --prefix "$work/stage/usr" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
cat >"$work/config.cmake" <<END
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "$work/stage;/")
set(CPACK_PACKAGE_DIRECTORY "$work")
END
(cd "$work" && cpack -G DEB --config "$work/config.cmake" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/kestrov_*.deb)

echo "== lintian $(basename "$deb")"
# lintian warns about running as root; that is about this check, not the package.
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" >&2 || true
[ "$status" -eq 0 ] || fail "lintian finds errors or warnings (exit status $status)"
! grep -q '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"

echo "== control fields"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE '(^|/)(postinst|postrm|triggers)$' &&
    fail "the package has maintainer scripts or triggers (ldconfig?): $(dpkg-deb --ctrl-tarfile "$deb" | tar -t | tr '\n' ' ')"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in 'libqt6core6 (>=' 'libc6 (>=' libmosquitto1 qt6-qpa-plugins fonts-liberation; do
    grep -qF "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
synopsis=$(head -1 <<<"$description")
[ "$(sed -n 2p <<<"$description" | sed 's/^ //')" != "$synopsis" ] || fail "the description repeats its synopsis"
long=$(awk 'length > 80' <<<"$description")
[ -z "$long" ] || fail "description lines over 80 columns: $long"

echo "== changelog and copyright"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -x "$deb" "$work/root"
head=$(gzip -dc "$work/root/usr/share/doc/kestrov/changelog.Debian.gz" | head -1)
[ "$head" = "kestrov ($version) unstable; urgency=medium" ] || fail "the changelog starts '$head', not version $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$work/root/usr/share/doc/kestrov/copyright" || fail "the copyright file is not machine-readable (DEP-5)"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "package: all checks passed"
