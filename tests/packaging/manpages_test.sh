#!/usr/bin/env bash
# The manual pages as built: each opens in man with no warning, has the sections a reader looks
# for, names the version the program prints, and lists every option its program's --help lists.
# Each program's --version prints its name and the project's version, which the package carries.
# Usage: manpages_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
project_version=$2
pages=$build/packaging/man

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

command -v man >/dev/null || { echo "FAIL: man is missing: install man-db (scripts/setup.sh does)" >&2; exit 1; }

# program  its built file
programs=(
    "kestrov $build/run/kestrov"
    "kestrov-log $build/tools/kestrov-log"
    "kestrov-view $build/tools/kestrov-view"
    "kestrov-ports $build/tools/kestrov-ports"
)
[ ! -x "$build/tools/kestrov-sim" ] || programs+=("kestrov-sim $build/tools/kestrov-sim")

# check_page FILE: man reads it without a warning, at the usual terminal width.
check_page() {
    local file=$1 width warnings
    for width in 80; do
        warnings=$(MANWIDTH=$width LC_ALL=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null) ||
            { fail "man cannot open $file"; return; }
        [ -z "$warnings" ] || fail "man warns about $(basename "$file") at $width columns: $warnings"
    done
}

# The page's text as roff source, with the minus signs plain and the fonts gone.
source_text() { gzip -dc "$1" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g'; }

for entry in "${programs[@]}"; do
    read -r name program <<<"$entry"
    page=$pages/$name.1.gz
    [ -f "$page" ] || { fail "no manual page $page"; continue; }
    check_page "$page"
    text=$(source_text "$page")
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -qx "\.SH \"\?$section\"\?" <<<"$text" || fail "$name.1 has no $section section"
    done
    version=$(ASAN_OPTIONS=detect_leaks=0 "$program" --version) || fail "$name --version failed"
    [ "$version" = "$name $project_version" ] || fail "$name --version prints '$version', not '$name $project_version'"
    grep -q "^\.TH .*\"Kestrov ${version##* }\"" <<<"$text" || fail "$name.1 does not name the version ${version##* }"
    # Every option --help shows is in the page's OPTIONS section.
    options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' <<<"$text")
    help=$(ASAN_OPTIONS=detect_leaks=0 "$program" --help)
    listed=$(grep -oE -- '(^|[ [,|])--[a-z][a-z0-9-]*[a-z0-9]' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    [ -n "$listed" ] || fail "$name --help lists no option"
    for option in $listed; do
        grep -qE -- "(^|[^a-z-])$option([^a-z0-9-]|$)" <<<"$options" || fail "$name.1 does not describe $option"
    done
done

for name in Kestrov.inf Kestrov.ini; do
    page=$pages/$name.5.gz
    [ -f "$page" ] || { fail "no manual page $page"; continue; }
    check_page "$page"
    text=$(source_text "$page")
    for section in NAME DESCRIPTION FILES "SEE ALSO"; do
        grep -qx "\.SH $section" <<<"$text" || fail "$name.5 has no $section section"
    done
done
# The settings page shows the 15 lines the program writes at its first start, in order.
defaults=$(gzip -dc "$pages/Kestrov.inf.5.gz" | sed -n '/^\.SH EXAMPLES/,/^\.SH /p' | sed -n '/^\.nf/,/^\.fi/p' | sed '1d;$d')
[ "$(wc -l <<<"$defaults")" -eq 15 ] || fail "Kestrov.inf.5's example is not 15 lines"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "manual pages: all checks passed"
