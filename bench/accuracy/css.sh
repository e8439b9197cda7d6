#!/usr/bin/env bash
# Style sheets read for their links, on three Debian documentation trees: Python's (python3-doc),
# Django's (python-django-doc) and Sphinx's (sphinx-doc). For each tree, a copy is scanned by two
# Vexlink builds, one that reads no style sheets (BEFORE) and one that does (AFTER), both with
# --all-tags and no profile; css_compare.py checks their unmatched files against reach.py's
# orphans and every CSS record of AFTER against reach.py's own resolution of the style sheets.
#
#   BEFORE=path/to/vexlink AFTER=path/to/vexlink bash bench/accuracy/css.sh [WORK_DIR]
#
# AFTER defaults to the Release build in build-release-gcc. Installs the three packages when
# missing. Exits 1 when a tree's comparison finds a disagreement.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
. "$repo/bench/common.sh"
: "${BEFORE:?name a build that reads no style sheets, e.g. one of commit 6feb6cf}"
AFTER="${AFTER:-$repo/build-release-gcc/vexlink}"
packages=(python3-doc python-django-doc sphinx-doc)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
bench_apt_install "${missing[@]}"

if [ $# -ge 1 ]; then
  work="$1"; rm -rf "$work"; mkdir -p "$work"
else
  work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/empty"
echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
status=0
for p in "${packages[@]}"; do
  bench_doc_tree "$p"
  echo "== $p $(dpkg-query -W -f '${Version}' "$p"): $tree"
  (cd "$work" && cp -rL "$tree" "$p")
  python3 "$here/reach.py" "$work/$p" --out "$work/$p-ref.json" | sed 's/^/reference: /'
  for build in before after; do
    bin="$BEFORE"; [ "$build" = after ] && bin="$AFTER"
    (cd "$work" && "$bin" --batch --quiet --all-tags --data-dir empty --json "$p-$build.json" \
      "$p" >/dev/null 2>&1) || true
  done
  python3 "$here/css_compare.py" "$work/$p-ref.json" "$work/$p-before.json" \
    "$work/$p-after.json" "$p/" || status=1
done
exit $status
