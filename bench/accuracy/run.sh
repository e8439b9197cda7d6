#!/usr/bin/env bash
# Accuracy on a real documentation tree: Debian's Python documentation (python3-doc), copied,
# broken in a fixed way (inject.py), then checked by Vexlink, check-html-links and html-proofer.
# The truth comes from reach.py, a small resolver that knows nothing of Vexlink: every href,
# src and srcset of every document resolved with urllib.parse.urljoin against the document's URL.
# Prints, per tool, the injected broken links it found and missed, the links it reports that a
# browser reaches (false alarms) and its time; for Vexlink also its orphans against the
# reference, on the untouched and on the broken tree.
#
#   bash bench/accuracy/run.sh [WORK_DIR]        (default: a temporary folder, removed at the end)
#
# VEXLINK names the program to measure (default: a Release build in build-release-gcc, made
# here when missing). HTMLPROOFER_TIMEOUT caps each html-proofer run (default 900 seconds; a
# run cut off is reported as a time-out). Installs what is missing: python3-doc and
# ruby-html-proofer from Debian, check-html-links from npm into bench/accuracy/.cache.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
cache="$here/.cache"
limit="${HTMLPROOFER_TIMEOUT:-900}"

. "$repo/bench/common.sh"
missing=()
dpkg -s python3-doc >/dev/null 2>&1 || missing+=(python3-doc)
command -v htmlproofer >/dev/null || missing+=(ruby-html-proofer)
command -v npm >/dev/null || missing+=(npm)
bench_apt_install "${missing[@]}"
bench_install_check_html_links "$cache"
bench_find_vexlink "$repo"

# The HTML tree of python3-doc.
bench_doc_tree python3-doc

if [ $# -ge 1 ]; then
  work="$1"; rm -rf "$work"; mkdir -p "$work"
else
  work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fi
cp -rL "$tree" "$work/site"  # the package links some scripts to other packages' files

# Seconds of a command, with its exit status, into times.tsv; its output into $2.
measure() {
  local tool="$1" out="$2" t0 t1 status=0
  shift 2
  t0=$(date +%s.%N)
  "$@" >"$out" 2>&1 || status=$?
  t1=$(date +%s.%N)
  printf '%s\t%s\t%s\n' "$tool" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')" \
    "$status" >>"$work/times.tsv"
}
: >"$work/times.tsv"

# Vexlink: the example profile and report macros, LinkTags=All, the site as both roots.
mkdir -p "$work/data/reports"
sed -e "s#=macros/#=$repo/examples/macros/#" -e "s#^ServerRoot=.*#ServerRoot=$work/site#" \
  -e "s#^DocumentRoot=.*#DocumentRoot=$work/site#" -e "s#^LinkTags=.*#LinkTags=All#" \
  "$repo/examples/Vexlink.INI" >"$work/data/Vexlink.INI"
vexlink() { "$VEXLINK" --batch --data-dir "$work/data" --all-tags --quiet --report "$@"; }

echo "tree: $tree ($(dpkg-query -W -f '${Package} ${Version}' python3-doc))," \
  "$(find "$work/site" -type f | wc -l) files"
echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "vexlink: $("$VEXLINK" --version 2>&1 | head -1) ($VEXLINK)"
echo "html-proofer: $(htmlproofer --version 2>&1 | head -1)"
echo "check-html-links: $(node -p \
  "require('$cache/node_modules/check-html-links/package.json').version")"

# The untouched tree: the reference and Vexlink's orphans.
python3 "$here/reach.py" "$work/site" --out "$work/ref-before.json" | sed 's/^/reference before: /'
vexlink 2 >/dev/null || true
cp "$work/data/reports/orphans.txt" "$work/vexlink-orphans-before.txt"

python3 "$here/inject.py" "$work/site" "$work/ref-before.json" "$work/changes.json"
python3 "$here/reach.py" "$work/site" --out "$work/ref-after.json" | sed 's/^/reference after: /'

# The broken tree: every tool, timed. Vexlink's CSV report lists every link with its target;
# with CheckAnchors (where the build has it) its status lines name the missing anchors.
anchors=()
"$VEXLINK" --help 2>&1 | grep -q -- --check-anchors && anchors=(--check-anchors)
measure vexlink "$work/vexlink.out" "$VEXLINK" --batch --data-dir "$work/data" --all-tags \
  "${anchors[@]}" --report 4
cp "$work/data/reports/links.csv" "$work/vexlink-links.csv"
vexlink 2 >/dev/null || true
cp "$work/data/reports/orphans.txt" "$work/vexlink-orphans-after.txt"
measure check-html-links "$work/chl.tsv" node "$here/chl.mjs" "$cache" "$work/site"
# html-proofer: internal links only; alt texts, favicons, Open Graph and markup not checked.
proofer=(htmlproofer "$work/site" --disable-external --internal-domains www.example.org
  --alt-ignore '/.*/' --empty-alt-ignore --allow-hash-href
  --checks-to-ignore FaviconCheck,OpenGraphCheck,HtmlCheck)
measure html-proofer "$work/html-proofer.out" timeout "$limit" "${proofer[@]}"
# The same with every fragment dropped: files only, as Vexlink checks them.
measure html-proofer-nofrag "$work/html-proofer-nofrag.out" timeout "$limit" "${proofer[@]}" \
  --url-swap '#.*$:'

python3 "$here/compare.py" "$work"
