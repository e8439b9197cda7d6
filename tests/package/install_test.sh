#!/usr/bin/env bash
# `cmake --install` of this build tree into a scratch prefix: the program, the man page, the bash
# completion, the desktop entry and icon (with the dialog), and under share/vexlink/examples the
# example profile, site and every report macro folder of the sources. Then the installed program
# runs every report definition of the installed example on a writable copy, from another
# directory, and must get what the built program gets from a copy of the sources' example.
# Needs no root.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The files a user leaves beside the sources that are no part of the example.
not_installed=(-x '*~' -x '.*.swp' -x '.vexlink.lock' -x 'VEXLINK.DBG')

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

prefix=$scratch/usr
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "FAIL: cmake --install $build --prefix $prefix"
    exit 1
fi

# The files, where the README and the man page say they are.
[ -x "$prefix/bin/vexlink" ] || fail "no program bin/vexlink"
man_page=$prefix/share/man/man1/vexlink.1.gz
if gzip -t "$man_page" 2>/dev/null; then
    MANWIDTH=80 man -l "$man_page" >"$scratch/man.txt" 2>&1 || true
    grep -q '^NAME' "$scratch/man.txt" || fail "$man_page does not render"
else
    fail "no gzipped man page share/man/man1/vexlink.1.gz"
fi
[ -f "$prefix/share/bash-completion/completions/vexlink" ] ||
    fail "no completion share/bash-completion/completions/vexlink"
if grep -q '^VEXLINK_WITH_DIALOG:BOOL=ON' "$build/CMakeCache.txt"; then
    [ -f "$prefix/share/applications/vexlink.desktop" ] || fail "no desktop entry"
    [ -f "$prefix/share/icons/hicolor/32x32/apps/vexlink.png" ] || fail "no icon"
    [ -x "$prefix/libexec/vexlink/vexlink-dialog" ] ||
        fail "no dialog program libexec/vexlink/vexlink-dialog"
    # The installed program starts the installed dialog, which answers an unknown option.
    got=$("$prefix/bin/vexlink" --no-such-option 2>&1) || true
    [ "$got" = "vexlink: unknown option --no-such-option
Try 'vexlink --help' for the options." ] || fail "bin/vexlink does not start its dialog: $got"
fi
examples=$prefix/share/vexlink/examples
[ -f "$examples/Vexlink.INI" ] || fail "no example profile share/vexlink/examples/Vexlink.INI"
diff -r "${not_installed[@]}" "$source/examples/macros" "$examples/macros" ||
    fail "the installed report macros differ from examples/macros"
diff -r "${not_installed[@]}" "$source/examples/site" "$examples/site" ||
    fail "the installed example site differs from examples/site"
if [ ! -d "$examples/reports" ] || [ -n "$(ls -A "$examples/reports")" ]; then
    fail "share/vexlink/examples/reports is not an empty folder"
fi
[ "$failures" -eq 0 ] || exit 1

# The example, as the README tells a user to run it: a writable copy, any current directory.
cp -r "$examples" "$scratch/installed-example"
# What the built program gets from the sources' example, copied without its old reports.
mkdir "$scratch/source-example"
cp -r "$source/examples/Vexlink.INI" "$source/examples/macros" "$source/examples/site" \
    "$scratch/source-example/"
mkdir "$scratch/source-example/reports"
reports=$(grep -ciE '^[[:space:]]*ReportDesc[0-9]+=' "$examples/Vexlink.INI")
[ "$reports" -ge 1 ] || fail "the example profile has no report definitions"

run() {  # run PROGRAM DATA_DIR REPORT: prints the exit status and the Summary line
    local status=0
    (cd / && "$1" --batch --quiet --data-dir "$2" --report "$3") >"$scratch/out" 2>&1 || status=$?
    echo "status $status: $(grep '^Summary:' "$scratch/out" || echo "no Summary line")"
    if [ "$status" -gt 1 ]; then cat "$scratch/out" >&2; fi
}
for ((n = 1; n <= reports; n++)); do
    got=$(run "$prefix/bin/vexlink" "$scratch/installed-example" "$n")
    want=$(run "$build/vexlink" "$scratch/source-example" "$n")
    echo "report $n: $got"
    [ "$got" = "$want" ] || fail "report $n of the installed example: '$got', expected '$want'"
    [[ $got == "status "[01]": Summary: "* ]] || fail "report $n did not run: $got"
done
# Every report file, with as many lines as the sources' example gives.
(cd "$scratch/source-example/reports" && find . -type f | sort) >"$scratch/want-reports"
(cd "$scratch/installed-example/reports" && find . -type f | sort) >"$scratch/got-reports"
diff "$scratch/want-reports" "$scratch/got-reports" || fail "the report files differ"
while read -r file; do
    want=$(wc -l <"$scratch/source-example/reports/$file")
    got=$(wc -l <"$scratch/installed-example/reports/$file" 2>/dev/null || echo none)
    [ "$got" = "$want" ] || fail "reports/$file has $got lines, expected $want"
done <"$scratch/want-reports"
[ -s "$scratch/want-reports" ] || fail "the example wrote no report"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "The install tree is complete and its example runs all $reports report definitions"
