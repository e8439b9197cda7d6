#!/usr/bin/env bash
# The local scan's speed: Vexlink beside check-html-links and ripgrep on generated sites of
# 1,000, 2,000, 10,000 and 100,000 documents (make_site.py: 40 links each, 5 % of them broken, no
# remote checks); with --million also 1,000,000 (4.7 GB of HTML and 40 million links: run by
# hand, it takes a while). ripgrep (`rg -c -j2 href= SITE`, Debian's ripgrep) reads and searches
# the same bytes: the floor of any scan. check-html-links runs up to 10,000 documents only (its
# time grows faster than the site: 76 s at 10,000).
# Each size runs ROUNDS times (default 3) per tool, the tools alternating, each run under
# /usr/bin/time -f '%e %U %S %M' and bound to the cores CPUS (default "0,1": two cores, as the
# figures of the goals are taken; CPUS= leaves them free). Prints a markdown table: median wall
# seconds, median CPU seconds (user + system), peak resident memory, the ratios of each
# checker's median wall time to ripgrep's; then Vexlink's memory per link (its peak resident
# memory less that of a run on an empty folder, over the links of the Summary line), its time
# ratios between sizes, the core count and both checkers' findings (Vexlink's Summary line,
# check-html-links' count of missing targets, whether both name the same missing files), to
# show they checked the same site.
#
#   bash bench/local/run.sh [--million] [WORK_DIR]  (default /tmp/vexlink-bench-local; sites kept)
#
# VEXLINK names the program to measure (default: a Release build in build-release-gcc, made here
# when missing); BEFORE may name another build, measured in the same rounds as
# "vexlink-before" (a before-and-after comparison on the same machine at the same time).
# Vexlink runs as `vexlink --batch --quiet --data-dir WORK_DIR/data SITE`: an empty data directory
# of its own, so the defaults hold (no profile, no report: the broken links are listed after the
# Summary line) and no other run's lock is met. Installs what is missing: node and npm and
# /usr/bin/time from Debian, check-html-links from npm into bench/accuracy/.cache (shared with
# bench/accuracy/run.sh).
set -euo pipefail
export LC_ALL=C  # one decimal point for the clocks and the figures
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
cache="$repo/bench/accuracy/.cache"
sizes=(1000 2000 10000 100000)
if [ "${1:-}" = "--million" ]; then
  sizes+=(1000000)
  shift
fi
work="${1:-/tmp/vexlink-bench-local}"
rounds="${ROUNDS:-3}"
chl_max=10000  # check-html-links runs on sites up to this many documents
cpus="${CPUS-0,1}"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
before="${BEFORE:-}"

. "$repo/bench/common.sh"
missing=()
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ -x /usr/bin/time ] || missing+=(time)
command -v rg >/dev/null || missing+=(ripgrep)
bench_apt_install "${missing[@]}"
bench_install_check_html_links "$cache"
chl="$cache/node_modules/.bin/check-html-links"
bench_find_vexlink "$repo"

mkdir -p "$work/data" "$work/out" "$work/empty"
# A site is made again when make_site.py changed since it was written.
stamp="$(sha256sum "$here/make_site.py" | cut -d' ' -f1)"
for n in "${sizes[@]}"; do
  site="$work/site-$n"
  if [ ! -f "$site.stamp" ] || [ "$(cat "$site.stamp")" != "$stamp" ]; then
    rm -rf "$site" "$site.stamp"
    python3 "$here/make_site.py" "$site" "$n"
    echo "$stamp" >"$site.stamp"
  fi
done

# One timed run: "<wall> <user> <system> <max RSS KiB>" appended to $work/out/<tool>-<n>.times,
# the tool's output kept in $work/out/<tool>-<n>.txt. The wall time is bash's clock in
# microseconds around the run (time's own is in hundredths: too coarse for the small sites,
# where ripgrep takes 0.02 s); the processor times and the memory are time's.
measure() {
  local tool="$1" n="$2" status=0 start end
  shift 2
  start=$EPOCHREALTIME
  /usr/bin/time -f '%e %U %S %M' -o "$work/out/time.tmp" "$@" >"$work/out/$tool-$n.txt" 2>&1 ||
    status=$?
  end=$EPOCHREALTIME
  if [ ! -s "$work/out/time.tmp" ]; then
    echo "$tool on $n documents: no time measured (exit status $status)" >&2
    exit 1
  fi
  tail -n 1 "$work/out/time.tmp" |
    awk -v start="$start" -v end="$end" '{ $1 = sprintf("%.4f", end - start); print }' \
      >>"$work/out/$tool-$n.times"
}

# The memory of a run that records nothing: what the program takes before any site.
rm -f "$work/out/vexlink-0.times" "$work/out/vexlink-before-0.times"
measure vexlink 0 "${pin[@]}" "$VEXLINK" --batch --quiet --data-dir "$work/data" "$work/empty"
if [ -n "$before" ]; then
  measure vexlink-before 0 "${pin[@]}" "$before" --batch --quiet --data-dir "$work/data" \
    "$work/empty"
fi

for n in "${sizes[@]}"; do
  site="$work/site-$n"
  rm -f "$work/out/vexlink-$n.times" "$work/out/vexlink-before-$n.times" \
    "$work/out/check-html-links-$n.times" "$work/out/ripgrep-$n.times"
  find "$site" -type f -exec cat {} + >/dev/null  # every tool starts with the site in the page cache
  for _ in $(seq "$rounds"); do
    measure vexlink "$n" "${pin[@]}" "$VEXLINK" --batch --quiet --data-dir "$work/data" "$site"
    if [ -n "$before" ]; then
      measure vexlink-before "$n" "${pin[@]}" "$before" --batch --quiet --data-dir "$work/data" \
        "$site"
    fi
    measure ripgrep "$n" "${pin[@]}" rg -c -j2 href= "$site"
    if [ "$n" -le "$chl_max" ]; then measure check-html-links "$n" "${pin[@]}" "$chl" "$site"; fi
  done
done

python3 - "$work/out" "$chl_max" "${sizes[@]}" <<'EOF' | tee "$work/results.md"
import os, re, statistics, sys

out, chl_max = sys.argv[1], int(sys.argv[2])
sizes = [int(s) for s in sys.argv[3:]]
tools = ["vexlink", "vexlink-before", "ripgrep", "check-html-links"]

def runs(tool, n):
    path = "%s/%s-%d.times" % (out, tool, n)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [[float(x) for x in line.split()] for line in f if line.strip()]

def medians(tool, n):
    r = runs(tool, n)
    wall = statistics.median(x[0] for x in r)
    cpu = statistics.median(x[1] + x[2] for x in r)
    rss = max(x[3] for x in r) / 1024.0
    return wall, cpu, rss

print("| documents | tool | median wall s | median user+sys s | peak RSS MiB"
      " | wall / ripgrep's |")
print("|---|---|---|---|---|---|")
wall_of = {}
for n in sizes:
    m = {t: medians(t, n) for t in tools if runs(t, n)}
    wall_of[n] = {t: m[t][0] for t in m}
    floor = m["ripgrep"][0]
    for t in tools:
        if t == "vexlink-before" and t not in m:
            continue
        if t not in m:
            print("| %d | %s | not run | | | |" % (n, t))
            continue
        wall, cpu, rss = m[t]
        ratio = "%.2fx" % (wall / floor) if t != "ripgrep" and floor > 0 else ""
        print("| %d | %s | %.3f | %.2f | %.1f | %s |" % (n, t, wall, cpu, rss, ratio))
print()

def summary_of(tool, n):
    path = "%s/%s-%d.txt" % (out, tool, n)
    if not os.path.exists(path):
        return None
    with open(path, errors="replace") as f:
        return next((l for l in f.read().splitlines() if l.startswith("Summary:")), None)

for t in ("vexlink", "vexlink-before"):
    if not runs(t, 0):
        continue
    empty = max(x[3] for x in runs(t, 0))
    for n in sizes:
        line = summary_of(t, n)
        found = re.search(r" (\d+) links,", line or "")
        if not found or not runs(t, n):
            continue
        links = int(found.group(1))
        rss = max(x[3] for x in runs(t, n))
        print("%s, %d documents: %.1f bytes per link ((%d KiB peak - %d KiB of an empty run)"
              " / %d links)" % (t, n, (rss - empty) * 1024.0 / links, rss, empty, links))
print()
for t in ("vexlink", "vexlink-before"):
    for small, large in zip(sizes, sizes[1:]):
        if t in wall_of[small] and wall_of[small][t] > 0:
            print("%s, %d / %d documents: %.1fx the time for %.0fx the documents"
                  % (t, large, small, wall_of[large][t] / wall_of[small][t], large / small))
print()
ansi = re.compile(r"\x1b\[[0-9;]*m")
for n in sizes:
    site = "site-%d/" % n
    with open("%s/vexlink-%d.txt" % (out, n), errors="replace") as f:
        lines = f.read().splitlines()
    summary = next((l for l in lines if l.startswith("Summary:")), "(no Summary line)")
    # The missing files each tool names, as paths inside the site.
    targets = [l.split(" -> not found: ", 1)[1] for l in lines if " -> not found: " in l]
    vexlink_missing = {t.split(site, 1)[1] for t in targets if site in t}
    if n > chl_max:
        print("- %d documents: vexlink `%s`" % (n, summary))
        continue
    with open("%s/check-html-links-%d.txt" % (out, n), errors="replace") as f:
        text = ansi.sub("", f.read())
    target = r"missing reference target \S*?" + re.escape(site) + r"(\S+)"
    chl_missing = set(re.findall(target, text))
    found = re.search(r"Found (\d+) missing reference targets \(used by (\d+) links\)", text)
    chl = "%s missing targets, used by %s links" % found.groups() if found else "no errors"
    same = ("the same %d missing files" % len(chl_missing) if vexlink_missing == chl_missing
            else "%d missing files named by one tool only" % len(vexlink_missing ^ chl_missing))
    print("- %d documents: vexlink `%s`; check-html-links: %s; %s"
          % (n, summary, chl, same))
EOF
echo
echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cores the tools ran on: ${cpus:-any}"
echo "vexlink: $("$VEXLINK" --version 2>&1 | head -1) ($VEXLINK)"
[ -n "$before" ] && echo "vexlink-before: $("$before" --version 2>&1 | head -1) ($before)"
echo "ripgrep: $(rg --version | head -1)"
echo "check-html-links: $(node -p "require('$cache/node_modules/check-html-links/package.json').version")"
