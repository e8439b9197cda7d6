#!/usr/bin/env bash
# The man page vexlink(1): man renders it without a single warning, and the rendered page has an
# entry for every option that the program's --help prints and for every profile key of
# README.md's table, so that an option or key added later without its entry fails here; its
# footer shows the program's version.
# Usage: man_page_test.sh MAN_PAGE VEXLINK_PROGRAM README (MAN_PAGE as the build configured it)
set -euo pipefail
page=$1 program=$2 readme=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# As a terminal shows it, in UTF-8 (where groff shows a plain "-" as a hyphen, U+2010, an option
# written without "\-" no longer matches). groff's warnings: "all" leaves out the undefined
# macros and strings ("mac"), so both.
export LC_ALL=C.UTF-8 MANWIDTH=80
status=0
man -l --warnings=mac,all "$page" >"$scratch/rendered" 2>"$scratch/warnings" || status=$?
if [ "$status" -ne 0 ] || [ -s "$scratch/warnings" ]; then
    echo "FAIL: man -l --warnings=mac,all $page (status $status) printed:"
    cat "$scratch/warnings"
    exit 1
fi
# Plain text, even if man kept overstrikes for bold and underline.
col -b -x <"$scratch/rendered" >"$scratch/text"

failures=0
# entry SECTION WHAT NAME: the section has an entry for NAME (a tag line of its own, as .TP
# makes: the name at the left margin, alone or before "=", "," or a blank).
entry() {
    local pattern
    pattern=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$3")
    sed -n "/^$1\$/,/^[A-Z]/p" "$scratch/text" >"$scratch/section"
    if ! grep -qE -- "^ {7}$pattern([=, ]|\$)" "$scratch/section"; then
        echo "FAIL: the section $1 has no entry for $2 '$3'"
        failures=$((failures + 1))
    fi
}
expect() {  # expect WHAT TEXT: the rendered page holds TEXT as a word of its own
    local pattern
    pattern=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$2")
    if ! grep -qE -- "(^|[^A-Za-z0-9-])$pattern([^A-Za-z0-9-]|\$)" "$scratch/text"; then
        echo "FAIL: the rendered page does not name $1 '$2'"
        failures=$((failures + 1))
    fi
}

for heading in NAME SYNOPSIS DESCRIPTION OPTIONS PROFILE 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES \
    'SEE ALSO'; do
    grep -qx "$heading" "$scratch/text" || {
        echo "FAIL: no section $heading"
        failures=$((failures + 1))
    }
done
grep -qE '^ +vexlink - ' "$scratch/text" || {
    echo "FAIL: the NAME line is not 'vexlink - ...'"
    failures=$((failures + 1))
}

# An entry for every option of the program's own --help.
"$program" --help >"$scratch/help"
mapfile -t options < <(grep -oE -- '--[a-z][a-z-]*' "$scratch/help" | sort -u)
if [ ${#options[@]} -lt 10 ]; then
    echo "FAIL: '$program --help' printed only ${#options[@]} options"
    exit 1
fi
for option in "${options[@]}"; do entry OPTIONS option "$option"; done

# An entry for every key of README.md's profile table (the first column of its rows); the keys
# of a report definition's section.
mapfile -t keys < <(sed -n '/^## The profile/,/^## /p' "$readme" |
    sed -n 's/^| `\([A-Za-z][A-Za-z0-9]*\)`.*/\1/p')
if [ ${#keys[@]} -lt 15 ]; then
    echo "FAIL: found only ${#keys[@]} profile keys in $readme"
    exit 1
fi
for key in "${keys[@]}"; do entry PROFILE 'profile key' "$key"; done
for key in vlInit vlTerm vlLine vlSSec vlESec Report; do expect 'report definition key' "$key"; done
expect 'the version' "Vexlink $("$program" --version | sed -n 's/^Vexlink Version //p')"
expect 'environment variable' VEXLINK_HOME
expect 'file' Vexlink.INI

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in $page"
    exit 1
fi
echo "$page renders without warnings, with entries for ${#options[@]} options and" \
    "${#keys[@]} profile keys"
