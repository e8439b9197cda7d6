#!/usr/bin/env bash
# The Debian package, for real: cpack makes it from this build tree, apt/dpkg installs it, the
# installed program shows its version and runs the installed example on a writable copy, and
# `dpkg -r vexlink` removes it again without leaving a file of it behind. The desktop entry's
# Exec line, run by a new user under Xvfb, opens the dialog with a starter profile, and a search
# of the installed example fills the findings window with its four broken links. The package is never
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
# ... and those of the remote check cache (SQLite) and the exclusions (RE2).
for library in libsqlite3 libre2; do
    [[ $(dpkg-deb --field "$deb" Depends) == *"$library"* ]] ||
        { echo "FAIL: the dependencies do not name $library"; exit 1; }
done
# The package's files (not its directories), as installed paths.
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./\(.*[^/]\)$|/\1|p')
for file in "${files[@]}"; do
    [ ! -e "$file" ] || skip "$file exists and belongs to no package; the test would replace it"
done

# Installed.
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    # The X server and the user's folders of the desktop test, when it did not end.
    if [ -n "${xvfb:-}" ]; then kill "$xvfb" 2>/dev/null || true; fi
    if [ -n "${desktop:-}" ]; then rm -rf "$desktop"; fi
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
for file in /usr/bin/vexlink /usr/libexec/vexlink/vexlink-dialog \
    /usr/share/bash-completion/completions/vexlink /usr/share/vexlink/examples/Vexlink.INI; do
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

# The desktop program, as a new user starts it from the menu: the desktop entry's Exec line, run
# as an ordinary user (nobody) whose home is a fresh empty folder, on an X server of its own. The
# program's screenshot mode (VEXLINK_SCREENSHOT_DIR, VEXLINK_SCREENSHOT_SEARCH) records what the
# dialog shows, presses Search, and writes the findings window's table as its view holds it.
desktop_entry=/usr/share/applications/vexlink.desktop
if [ -f "$desktop_entry" ]; then
    echo "== the desktop entry's Exec line, as a new user, under Xvfb"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop_entry" | head -n 1)
    # The entry's field codes (%f, %U, ...) stand for files the menu passes: none here.
    read -r -a exec_words <<<"${exec_line//%[a-zA-Z]/}"
    [ "${#exec_words[@]}" -ge 1 ] || { echo "FAIL: no Exec line in $desktop_entry"; exit 1; }
    user_id=65534
    # The user's folders under /tmp, which every user may pass through.
    desktop=$(mktemp -d /tmp/vexlink-package-desktop.XXXXXX)
    chmod 0755 "$desktop"
    mkdir "$desktop/home" "$desktop/shots" "$desktop/again" "$desktop/runtime"
    chown "$user_id:$user_id" "$desktop/home" "$desktop/shots" "$desktop/again" "$desktop/runtime"
    chmod 0700 "$desktop/runtime"  # the session's runtime folder, as a login makes it
    # An X server on a display number it picks itself among the free ones.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$desktop/display" \
        2>"$desktop/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$desktop/display" ] && break; sleep 0.1; done
    display=:$(head -n 1 "$desktop/display")
    [ "$display" != : ] || { cat "$desktop/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
    run_desktop() {  # run_desktop SHOTS_DIR [VAR=VALUE...]: the Exec line as the user
        local shots=$1
        shift
        (cd / && setpriv --reuid="$user_id" --regid="$user_id" --clear-groups \
            env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$desktop/home" DISPLAY="$display" \
            XDG_RUNTIME_DIR="$desktop/runtime" \
            QT_QPA_PLATFORM=xcb VEXLINK_SCREENSHOT_DIR="$shots" "$@" \
            timeout 300 "${exec_words[@]}") >"$shots.log" 2>&1
    }
    desktop_status=0
    run_desktop "$desktop/shots" VEXLINK_SCREENSHOT_SEARCH=1 || desktop_status=$?
    desktop_fail() {
        kill "$xvfb" 2>/dev/null || true
        cat "$desktop/shots.log" "$desktop/shots/dialog.txt" 2>/dev/null || true
        echo "FAIL: $*"
        exit 1
    }
    [ "$desktop_status" -eq 0 ] || desktop_fail "the program ended with status $desktop_status"
    state=$desktop/shots/dialog.txt
    data=$desktop/home/.config/vexlink
    want_opened="[opened]
Data directory=$data/
Server Root=/usr/share/vexlink/examples/site
Server URL=http://www.example.org
Document Root=/usr/share/vexlink/examples/site/docs
Top HTML=index.html
Reports=5
Report=Broken links by missing target
Status line=New profile ~/.config/vexlink/Vexlink.INI
Findings window=hidden"
    [ "$(sed -n '1,/^Findings window=/p' "$state")" = "$want_opened" ] ||
        desktop_fail "the dialog did not open with the starter profile"
    grep -qx 'Findings window=shown' "$state" ||
        desktop_fail "the findings window did not open after the search"
    # The four broken links of the example, from the findings window's table.
    got=$(awk -F '\t' '$1 == "broken link" { print $4 }' "$desktop/shots/findings.tsv")
    want=$(printf '%s\n' history.html staff.html discontinued.html /images/widget.png)
    [ "$got" = "$want" ] || desktop_fail "the findings window lists '$got', expected '$want'"
    for file in Vexlink.INI macros/broken/line.rexx reports/broken-links.txt; do
        [ -f "$data/$file" ] || desktop_fail "the first start left no $data/$file"
    done
    [ "$(stat -c %u "$data/Vexlink.INI")" = "$user_id" ] ||
        desktop_fail "the starter profile does not belong to the user"
    for picture in main.png searched.png findings.png; do
        [ "$(head -c 8 "$desktop/shots/$picture" | od -An -tx1 | tr -d ' \n')" = \
            89504e470d0a1a0a ] || desktop_fail "no picture $picture"
    done
    # A second start keeps the profile as it is, and says nothing.
    before=$(sha256sum "$data/Vexlink.INI")
    run_desktop "$desktop/again" || desktop_fail "the second start ended with an error"
    [ "$(sha256sum "$data/Vexlink.INI")" = "$before" ] ||
        desktop_fail "the second start changed the profile"
    grep -qx 'Status line=' "$desktop/again/dialog.txt" ||
        desktop_fail "the second start shows a status line: $(cat "$desktop/again/dialog.txt")"
    # A home the user cannot write: the dialog opens with the defaults and says why.
    mkdir "$desktop/readonly" && chmod 0755 "$desktop/readonly"
    mkdir "$desktop/readonly-shots" && chown "$user_id:$user_id" "$desktop/readonly-shots"
    (cd / && setpriv --reuid="$user_id" --regid="$user_id" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$desktop/readonly" DISPLAY="$display" \
        XDG_RUNTIME_DIR="$desktop/runtime" \
        QT_QPA_PLATFORM=xcb VEXLINK_SCREENSHOT_DIR="$desktop/readonly-shots" \
        timeout 120 "${exec_words[@]}") >"$desktop/readonly.log" 2>&1 ||
        desktop_fail "a start with a read-only home failed: $(cat "$desktop/readonly.log")"
    grep -qx "Status line=Cannot make the data directory $desktop/readonly/.config/vexlink/: .*" \
        "$desktop/readonly-shots/dialog.txt" ||
        desktop_fail "a read-only home gives: $(cat "$desktop/readonly-shots/dialog.txt")"
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
    # The pictures stay in the work folder (the README's come from there).
    cp "$desktop/shots/"*.png "$work/"
    rm -rf "$desktop"
    desktop=
    echo "The desktop entry opens the dialog with a starter profile; its findings window lists" \
        "the example's four broken links"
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
