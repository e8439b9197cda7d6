#!/usr/bin/env bash
# The bash completion of vexlink: sourced into a plain bash (no bash-completion package needed),
# its completion function is called as readline calls it (COMP_WORDS split as readline splits
# them, "=" a word of its own), for a table of command lines. The options offered are exactly
# those that the program's --help prints.
# Usage: completion_test.sh COMPLETION_FILE VEXLINK_PROGRAM
set -euo pipefail
completion=$(realpath -m "$1") program=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A data directory with a profile of three report definitions (one key in other letter case,
# one in another section), folders with and without a blank, and a plain file.
mkdir -p "$scratch/data" "$scratch/site docs/sub" "$scratch/site2"
: >"$scratch/plain.txt"
printf '%s\n' '[Vexlink]' 'ReportDesc1=One' 'reportdesc2=Two' 'ReportDesc3=Three' \
    'ReportDefault=1' '[Other]' 'ReportDesc4=Not the main section' >"$scratch/data/Vexlink.INI"
cd "$scratch"

failures=0
rows=0
# check EXPECTED WORD...: completing the last WORD (the one under the cursor) offers exactly
# EXPECTED ("a|b", "-" for nothing); with a leading "+", at least those.
check() {
    local expected=$1
    shift
    rows=$((rows + 1))
    local got
    # A fresh shell per row, so that no row's state helps another.
    got=$(env -i HOME="$scratch" PATH=/usr/bin:/bin bash --norc --noprofile -c '
        source "$1" || exit 3
        spec=$(complete -p vexlink) || { echo "no completion registered for vexlink"; exit 3; }
        function=$(sed -n "s/.*-F \([^ ]*\).*/\1/p" <<<"$spec")
        [ -n "$function" ] || { echo "not a function completion: $spec"; exit 3; }
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        "$function" vexlink "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        if [ ${#COMPREPLY[@]} -eq 0 ]; then echo "-"; else printf "%s\n" "${COMPREPLY[@]}"; fi
    ' completion-case "$completion" "$@" 2>&1 | LC_ALL=C sort | paste -sd'|' -) || true
    if [[ $expected == +* ]]; then
        local wanted w missing=()
        IFS='|' read -r -a wanted <<<"${expected#+}"
        for w in "${wanted[@]}"; do
            [[ "|$got|" == *"|$w|"* ]] || missing+=("$w")
        done
        if [ ${#missing[@]} -ne 0 ]; then
            echo "FAIL: completing [$*] does not offer ${missing[*]}; it offers: $got"
            failures=$((failures + 1))
        fi
    elif [ "$got" != "$(tr '|' '\n' <<<"$expected" | LC_ALL=C sort | paste -sd'|' -)" ]; then
        echo "FAIL: completing [$*]"
        echo "  expected: $expected"
        echo "  got:      $got"
        failures=$((failures + 1))
    fi
}

# Options.
check '--batch' vexlink --ba
check '--data-dir' vexlink --batch --data-d
check '--no-cache|--no-check-http' vexlink --batch --no
options=$("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u | paste -sd'|' -)
[[ $options == *--batch*--version* ]] || { echo "FAIL: no options from '$program --help'"; exit 1; }
check "$options" vexlink --batch --quiet --
check '+--batch|--data-dir|--help|--version' vexlink ''
# Directories, and nothing else, after the options that take one; "=" as readline splits it.
check 'site docs|site2' vexlink --batch --data-dir s
check 'site docs/sub' vexlink --batch --document-root 'site\ docs/'
check 'site docs/sub' vexlink --batch --document-root '"site docs/'
check 'site docs|site2' vexlink --batch --server-root = s
check 'data|site docs|site2' vexlink --batch --server-root = ''
check '-' vexlink --batch --data-dir pl
# Report numbers from the profile of the data directory named on the line.
check '1|2|3' vexlink --batch --data-dir data --report ''
check '1|2|3' vexlink --batch --data-dir = data --report = ''
check '2' vexlink --batch --data-dir data --report 2
check '-' vexlink --batch --data-dir nowhere --report ''
# Values that are not completed.
check '-' vexlink --batch --server-url ''
check '-' vexlink --batch --top-html ''
check '-' vexlink --batch --exclude ''
check 'broken|orphans|redirects|unverified|sitemap|all' vexlink --batch --list ''

if [ "$failures" -ne 0 ]; then
    echo "$failures of $rows completion cases failed"
    exit 1
fi
echo "All $rows completion cases passed"
