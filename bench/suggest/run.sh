#!/usr/bin/env bash
# Suggestions held against a truth of their own: the three Debian documentation trees of
# bench/accuracy (python3-doc, python-django-doc, sphinx-doc), each copied and broken with a
# fixed seed (break_tree.py: files moved, renamed, deleted; folders moved; typos in links),
# scanned by Vexlink with --json and --fix-diff; evaluate.py counts the right, wrong and
# missing suggestions; the diff is applied with git apply and the copy scanned again.
#
#   VEXLINK=path/to/vexlink bash bench/suggest/run.sh [WORK_DIR] [SEED]
#
# VEXLINK defaults to the Release build in build-release-gcc (built when missing). Installs the
# three packages when missing. Exits 1 when a tree misses a goal.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
. "$repo/bench/common.sh"
bench_find_vexlink "$repo"
packages=(python3-doc python-django-doc sphinx-doc)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
bench_apt_install "${missing[@]}"

if [ $# -ge 1 ] && [ -n "$1" ]; then
  work="$1"; rm -rf "$work"; mkdir -p "$work"
else
  work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fi
seed="${2:-26}"
mkdir -p "$work/empty"
echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), seed $seed"
scan() {  # scan NAME JSON [more options]: the tree $work/NAME, no profile, every tag
  local name="$1" json="$2"; shift 2
  (cd "$work" && "$VEXLINK" --batch --quiet --data-dir empty --json "$json" "$@" "$name" \
    >"$json.out" 2>&1) || true
}
status=0
for p in "${packages[@]}"; do
  bench_doc_tree "$p"
  echo "== $p $(dpkg-query -W -f '${Version}' "$p")"
  (cd "$work" && cp -rL "$tree" "$p-orig" && cp -rL "$tree" "$p")
  python3 "$here/break_tree.py" "$work/$p" "$seed" "$work/$p-truth.json"
  scan "$p-orig" "$p-orig.json"
  scan "$p" "$p-broken.json" --fix-diff "$p.diff"
  left_out="$(grep -c ' -> not in the fix: ' "$work/$p-broken.json.out" || true)"
  (cd "$work/$p" && git apply "../$p.diff")
  scan "$p" "$p-fixed.json"
  python3 "$here/evaluate.py" "$work/$p-truth.json" "$work/$p-orig.json" \
    "$work/$p-broken.json" "$work/$p-fixed.json" "$left_out" || status=1
done
exit $status
