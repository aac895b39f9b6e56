#!/usr/bin/env bash
# bash completion for Kestrov's programs, driven as bash drives it (COMP_WORDS, COMP_CWORD): each
# program offers exactly the options its --help lists, fixed values after the options that take
# them, folders or recordings where those are taken, and kestrov-ports its commands and ports.
# The zsh completion is read by zsh, registered for every program by compinit, and describes
# exactly the options each --help lists.
# Usage: completion_test.sh BUILD_DIR BASH_COMPLETION_FILE ZSH_COMPLETION_FILE
set -euo pipefail
build=$(cd "$1" && pwd)
script=$2
zsh_script=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
command -v zsh >/dev/null || { echo "FAIL: zsh is missing: install it (scripts/setup.sh does)" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

helpers=/usr/share/bash-completion/bash_completion
[ -f "$helpers" ] || { echo "FAIL: $helpers is missing: install bash-completion (scripts/setup.sh does)" >&2; exit 1; }
# bash-completion's helpers are written for an interactive shell's settings.
set +eu
# shellcheck disable=SC1090
source "$helpers"
# shellcheck disable=SC1090
source "$script"
# compopt works only while bash itself runs a completion.
compopt() { :; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# complete_line LINE: the words bash would offer at the end of LINE, one a line, sorted.
complete_line() {
    local line=$1 function
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    function=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    [ -n "$function" ] || { echo "(no completion for ${COMP_WORDS[0]})"; return; }
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect LINE WORDS...: completing LINE offers exactly WORDS.
expect() {
    local line=$1 got want
    shift
    got=$(complete_line "$line")
    want=$( (($#)) && printf '%s\n' "$@" | sort)
    [ "$got" = "$want" ] || fail "'$line<TAB>' offers [$(echo $got)], not [$(echo $want)]"
}

echo "== options against --help"
programs=("kestrov $build/run/kestrov" "kestrov-log $build/tools/kestrov-log" "kestrov-view $build/tools/kestrov-view"
          "kestrov-ports $build/tools/kestrov-ports")
[ ! -x "$build/tools/kestrov-sim" ] || programs+=("kestrov-sim $build/tools/kestrov-sim")
for entry in "${programs[@]}"; do
    read -r name program <<<"$entry"
    help=$(ASAN_OPTIONS=detect_leaks=0 "$program" --help) || { fail "$name --help failed"; continue; }
    listed=$(grep -oE -- '(^|[ [,|])--[a-z][a-z0-9-]*[a-z0-9]' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    offered=$(complete_line "$name --" | grep -vx -- '--' | sort -u)
    missing=$(comm -23 <(echo "$listed") <(echo "$offered"))
    extra=$(comm -13 <(echo "$listed") <(echo "$offered"))
    [ -z "$missing" ] || fail "$name: --help lists $(echo $missing), which completion does not offer"
    [ -z "$extra" ] || fail "$name: completion offers $(echo $extra), which --help does not list"
    # zsh: the options of the program's branch of the case, as _arguments specs ('--x[', '*--x[').
    branch=$(sed -n "/^  $name)\$/,/^    ;;/p" "$zsh_script")
    described=$(grep -oE -- "^ *['\"]\\*?--[a-z][a-z0-9-]*\\[" <<<"$branch" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    missing=$(comm -23 <(echo "$listed") <(echo "$described"))
    extra=$(comm -13 <(echo "$listed") <(echo "$described"))
    [ -z "$missing" ] || fail "$name: --help lists $(echo $missing), which the zsh completion does not describe"
    [ -z "$extra" ] || fail "$name: the zsh completion describes $(echo $extra), which --help does not list"
done

echo "== zsh"
zsh -n "$zsh_script" || fail "zsh cannot read $zsh_script"
registered=$(zsh -fc 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D
    for name in kestrov kestrov-log kestrov-view kestrov-ports kestrov-sim; do print -r -- "$name=$_comps[$name]"; done' \
    _ "$(dirname "$zsh_script")")
for name in kestrov kestrov-log kestrov-view kestrov-ports kestrov-sim; do
    grep -qx "$name=$(basename "$zsh_script")" <<<"$registered" || fail "compinit does not register the zsh completion for $name"
done

echo "== values, files and commands"
cd "$work"
mkdir runs
touch a.csv b.jsonl notes.txt
expect "kestrov --sp" --speed
expect "kestrov --speed 1" 115200 14400 19200
expect "kestrov --port " COM1 COM2 COM3 COM4
expect "kestrov-log --port COM" COM1 COM2 COM3 COM4
expect "kestrov-log --format " csv influx jsonl
expect "kestrov-log --speed 9" 9600
expect "kestrov-log --out-dir " runs
expect "kestrov-log --duration " 
expect "kestrov-log --mqtt mqtts" mqtts://
expect "kestrov-view " a.csv b.jsonl runs
expect "kestrov-view --follow a" a.csv
expect "kestrov-view --range " 
expect "kestrov-view -- " a.csv b.jsonl runs
expect "kestrov-ports " link list unlink
expect "kestrov-ports link " COM1 COM2 COM3 COM4
expect "kestrov-ports --run-dir runs unlink C" COM1 COM2 COM3 COM4
expect "kestrov-ports unlink COM1 " 
expect "kestrov-ports --run-dir " runs
expect "kestrov-sim --name " COM1 COM2 COM3 COM4
expect "kestrov-sim --sequence n" notes.txt
# Serial devices after link COMn and --port: whatever this machine has (maybe nothing), never a
# plain file of the current folder.
for line in "kestrov-ports link COM1 " "kestrov-log --port "; do
    complete_line "$line" | grep -qx 'a.csv' && fail "'$line<TAB>' offers files of the current folder"
done
[ ! -e /dev/ttyS0 ] || complete_line "kestrov-log --port /dev/ttyS" | grep -qx /dev/ttyS0 ||
    fail "'kestrov-log --port /dev/ttyS<TAB>' does not offer /dev/ttyS0"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "bash completion: all checks passed"
