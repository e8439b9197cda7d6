#!/usr/bin/env bash
# The Debian package, for real: cpack makes it from this build tree, apt/dpkg installs it, the
# installed program shows its version and runs the installed example on a writable copy, and
# `dpkg -r vexlink` removes it again without leaving a file of it behind. The package is never
# left installed: a trap removes it when the test fails or is interrupted, and a run that finds
# the package that an interrupted run left behind (its mark in WORK_DIR) removes it first.
# Needs root; skipped (exit 77) without it, in a sanitizer build, or when the machine has a
# vexlink of its own that the test would replace.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") work=$(realpath -m "$3")

skip() {
    echo "SKIPPED: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] ||
    skip "installing a Debian package needs root (dpkg -i); run ctest as root to test the package"
[ -z "${VEXLINK_PACKAGE_SKIP:-}" ] || skip "$VEXLINK_PACKAGE_SKIP"

mark=$work/installed  # present while this test may have the package installed

state() { dpkg-query -W -f='${Status}' vexlink 2>/dev/null || true; }
known() { [ -n "$(state)" ] && [[ $(state) != *not-installed ]]; }  # installed, or partly
remove() {  # removes the package with all its files, waiting a while for a busy dpkg
    local _
    for _ in $(seq 30); do
        known || return 0
        dpkg --purge vexlink >/dev/null 2>&1 || sleep 2
    done
    ! known
}

if known; then
    if [ -e "$mark" ]; then
        echo "Removing the vexlink package that an interrupted run of this test left installed"
        remove || {
            echo "FAIL: cannot remove the vexlink package left behind"
            exit 1
        }
    else
        skip "a vexlink package is installed on this machine (dpkg -s vexlink); the test would" \
            "replace it and remove it (if the package test of another build tree left it, remove" \
            "it with dpkg -r vexlink)"
    fi
fi
rm -rf "$work"
mkdir -p "$work"

# The package, from this build tree.
echo "== cpack -G DEB"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
debs=("$work"/cpack/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: cpack made ${debs[*]}, not one .deb"
    exit 1
fi
deb=${debs[0]}
version=$("$build/vexlink" --version | sed -n 's/^Vexlink Version //p')
dpkg-deb --field "$deb" Package Version Section Maintainer Depends | sed 's/^/    /'
[ "$(dpkg-deb --field "$deb" Package)" = vexlink ] || { echo "FAIL: package name"; exit 1; }
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] ||
    { echo "FAIL: package version is not the program's $version"; exit 1; }
# dpkg-shlibdeps found the libraries the program links: the REXX interpreter's among them.
[[ $(dpkg-deb --field "$deb" Depends) == *libregina3* ]] ||
    { echo "FAIL: the dependencies do not name the REXX library libregina3"; exit 1; }
# The package's files (not its directories), as installed paths.
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./\(.*[^/]\)$|/\1|p')
for file in "${files[@]}"; do
    [ ! -e "$file" ] || skip "$file exists and belongs to no package; the test would replace it"
done

# Installed.
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if known; then
        echo "Removing the vexlink package after a failed run"
        status=1
        remove || echo "FAIL: the vexlink package cannot be removed: run dpkg --purge vexlink"
    fi
    known || rm -f "$mark"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
echo "== apt-get install $deb"
: >"$mark"
if ! apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=120 \
    "$deb" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: the package does not install"
    exit 1
fi
for file in /usr/bin/vexlink /usr/share/bash-completion/completions/vexlink \
    /usr/share/vexlink/examples/Vexlink.INI; do
    [ -f "$file" ] || { echo "FAIL: $file not installed"; exit 1; }
done
# A dpkg that leaves out the man pages (path-exclude, as in slim container images) installs
# none; elsewhere man finds it.
if ! grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* &&
    [ "$(man -w vexlink)" != /usr/share/man/man1/vexlink.1.gz ]; then
    echo "FAIL: man -w vexlink does not find the installed man page"
    exit 1
fi
got=$(/usr/bin/vexlink --version)
[ "$got" = "Vexlink Version $version" ] ||
    { echo "FAIL: vexlink --version printed '$got'"; exit 1; }
echo "$got"

# The example, from the installed files on a writable copy, against the sources' example run by
# the built program.
cp -r /usr/share/vexlink/examples "$work/installed-example"
mkdir -p "$work/source-example/reports"
cp -r "$source/examples/Vexlink.INI" "$source/examples/macros" "$source/examples/site" \
    "$work/source-example/"
summary() {  # summary PROGRAM DATA_DIR: the exit status and the Summary line of its example
    local status=0
    (cd / && "$1" --batch --data-dir "$2") >"$2.out" 2>&1 || status=$?
    echo "status $status: $(grep '^Summary:' "$2.out" || echo "no Summary line")"
}
got=$(summary /usr/bin/vexlink "$work/installed-example")
want=$(summary "$build/vexlink" "$work/source-example")
echo "installed example: $got"
if [ "$got" != "$want" ] || [[ $got != "status "[01]": Summary: "* ]]; then
    cat "$work/installed-example.out"
    echo "FAIL: the installed example gives '$got', expected '$want'"
    exit 1
fi

# Removed, with every file of the package and the folder of the examples.
echo "== dpkg -r vexlink"
dpkg -r vexlink >"$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; echo "FAIL: dpkg -r"; exit 1; }
if known && [[ $(state) != *config-files ]]; then
    echo "FAIL: vexlink still installed after dpkg -r: $(state)"
    exit 1
fi
for file in "${files[@]}" /usr/share/vexlink; do
    [ ! -e "$file" ] || { echo "FAIL: $file is left after dpkg -r vexlink"; exit 1; }
done
dpkg --purge vexlink >/dev/null 2>&1 || true
echo "The package installs, runs its example and is removed: none of its ${#files[@]} files is left"
