#!/usr/bin/env bash
# The cost of the report macros per record: the example profile's CSV report (report 4 of
# examples/Vexlink.INI) on the bench's 10,000-document site (make_site.py), beside the same
# profile's scan without a report and the CSV report with a line macro that is only "exit 0"
# (the macro host alone: a run of the interpreter per record, no variable read). With BEFORE
# given, a second build runs beside the first, each with its own example macros, the two
# alternating, and every example report (1 to 5) of both is compared byte for byte.
#
#   bash bench/local/report.sh [WORK_DIR]      (default /tmp/vexlink-bench-report; site kept)
#
#   VEXLINK   the program to measure (default: the Release build in build-release-gcc, made
#             here when missing); MACROS its example macros (default examples/macros)
#   BEFORE    another program to measure beside it; BEFORE_MACROS its macros (default: MACROS)
#   ROUNDS    runs of each case per build (default 5); DOCUMENTS the site's size (default 10000)
#   CALLGRIND=1  also counts the instructions of the report step (WriteReport) of each build's
#             CSV and "exit 0" runs with valgrind --tool=callgrind (minutes per run). glibc's
#             memcpy and memset are told to use no "rep movs/stos" there, whose every byte
#             callgrind counts as an instruction.
#
# Per record = (median wall time of the report run - that of the run without a report) / the
# records of the site (every record gets its vlLine run: the root, directories, documents,
# other files and links of the Summary line). CPU time (user + system) is given the same way.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/vexlink-bench-report}"
rounds="${ROUNDS:-5}"
documents="${DOCUMENTS:-10000}"

. "$repo/bench/common.sh"
missing=()
[ -x /usr/bin/time ] || missing+=(time)
[ -z "${CALLGRIND:-}" ] || command -v valgrind >/dev/null || missing+=(valgrind)
bench_apt_install "${missing[@]}"
bench_find_vexlink "$repo"
after="$(realpath "$VEXLINK")"
after_macros="$(realpath "${MACROS:-$repo/examples/macros}")"

site="$work/site-$documents"
stamp="$(sha256sum "$here/make_site.py" | cut -d' ' -f1)"
if [ ! -f "$site.stamp" ] || [ "$(cat "$site.stamp")" != "$stamp" ]; then
  rm -rf "$site" "$site.stamp"
  mkdir -p "$work"
  python3 "$here/make_site.py" "$site" "$documents"
  echo "$stamp" >"$site.stamp"
fi

# The data directories of one build: full (the example profile, its macros copied),
# none (the main section alone: no report definition, so no report) and exit0 (report 4's line
# macro replaced by "exit 0").
make_data() {
  local name="$1" macros="$2" d
  for d in full none exit0; do
    rm -rf "$work/$name-$d"
    mkdir -p "$work/$name-$d/reports"
  done
  sed -e "s|^ServerRoot=.*|ServerRoot=$site|" -e "s|^DocumentRoot=.*|DocumentRoot=$site|" \
    "$repo/examples/Vexlink.INI" >"$work/$name-full/Vexlink.INI"
  sed -n '/^\[Vexlink\]/,/^$/p' "$work/$name-full/Vexlink.INI" |
    grep -v '^Report' >"$work/$name-none/Vexlink.INI"
  cp "$work/$name-full/Vexlink.INI" "$work/$name-exit0/Vexlink.INI"
  cp -r "$macros" "$work/$name-full/macros"
  cp -r "$macros" "$work/$name-exit0/macros"
  echo "exit 0" >"$work/$name-exit0/macros/csv/line.rexx"
}

builds=(after)
make_data after "$after_macros"
if [ -n "${BEFORE:-}" ]; then
  before="$(realpath "$BEFORE")"
  builds=(before after)
  make_data before "$(realpath "${BEFORE_MACROS:-$after_macros}")"
fi
program() { if [ "$1" = before ]; then echo "$before"; else echo "$after"; fi; }

mkdir -p "$work/out"
rm -f "$work"/out/*.times
# One timed run of build $1, case $2: "<wall> <user> <system>" appended to out/<build>-<case>.
timed() {
  local build="$1" kind="$2" args=()
  case "$kind" in
    none) args=(--data-dir "$work/$build-none") ;;
    csv) args=(--data-dir "$work/$build-full" --report 4) ;;
    exit0) args=(--data-dir "$work/$build-exit0" --report 4) ;;
  esac
  /usr/bin/time -f '%e %U %S' -o "$work/out/time.txt" \
    "$(program "$build")" --batch --quiet "${args[@]}" >"$work/out/$build-$kind.txt" 2>&1 || true
  tail -1 "$work/out/time.txt" >>"$work/out/$build-$kind.times"
}
for ((r = 0; r < rounds; r++)); do
  for build in "${builds[@]}"; do
    for kind in none csv exit0; do timed "$build" "$kind"; done
  done
done

summary="$(grep '^Summary:' "$work/out/after-none.txt")"
records="$(echo "$summary" | python3 -c '
import re, sys
line = sys.stdin.read()
n = lambda what: int(re.search(r"(\d+) " + what, line).group(1))
print(1 + n("directories") + n("documents") + n("other files") + n("links"))')"
echo "site: $site, $summary"
echo "records (vlLine runs of a report): $records"
echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| build | case | median wall s | median user+sys s | wall us/record | cpu us/record |"
echo "|---|---|---|---|---|---|"
for build in "${builds[@]}"; do
  python3 - "$work/out" "$build" "$records" <<'EOF'
import statistics, sys
out, build, records = sys.argv[1], sys.argv[2], int(sys.argv[3])
def medians(kind):
    rows = [line.split() for line in open(f"{out}/{build}-{kind}.times") if line.strip()]
    return (statistics.median(float(r[0]) for r in rows),
            statistics.median(float(r[1]) + float(r[2]) for r in rows))
base = medians("none")
for kind, what in (("none", "scan only (no report)"), ("csv", "CSV report"),
                   ("exit0", "CSV report, line macro \"exit 0\"")):
    wall, cpu = medians(kind)
    per = "" if kind == "none" else " %.2f | %.2f |" % ((wall - base[0]) * 1e6 / records,
                                                      (cpu - base[1]) * 1e6 / records)
    print(f"| {build} | {what} | {wall:.2f} | {cpu:.2f} |" + (per if per else " | |"))
EOF
done

# Every example report of each build, run once more, and its checksum. Reports 1, 2, 3 and 5
# say when they were written ("20270104 08:36:05", "2027-01-04 08:36:05"): the checksum is
# taken with those times replaced by "<time>"; report 4 (the CSV) holds none.
echo
for build in "${builds[@]}"; do
  for n in 1 2 3 4 5; do
    "$(program "$build")" --batch --quiet --data-dir "$work/$build-full" --report "$n" \
      >/dev/null 2>&1 || true
  done
  (
    cd "$work/$build-full/reports"
    for f in *; do
      sum="$(sed -E 's/[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}|[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/<time>/g' "$f" | md5sum | cut -d' ' -f1)"
      echo "$sum  $f ($(wc -c <"$f") bytes; as written: $(md5sum <"$f" | cut -d' ' -f1))"
    done
  ) >"$work/out/$build-reports.md5"
done
if [ -n "${BEFORE:-}" ]; then
  if cmp -s <(cut -d' ' -f1-5 "$work/out/before-reports.md5") \
    <(cut -d' ' -f1-5 "$work/out/after-reports.md5"); then
    echo "example reports 1 to 5: the same bytes from both builds:"
  else
    echo "example reports 1 to 5: DIFFERENT between the builds:"
    diff "$work/out/before-reports.md5" "$work/out/after-reports.md5" || true
  fi
fi
sed 's/^/  /' "$work/out/after-reports.md5"

if [ -n "${CALLGRIND:-}" ]; then
  echo
  echo "instructions of the report step (callgrind, WriteReport), per record:"
  for build in "${builds[@]}"; do
    for kind in csv exit0; do
      data="$work/$build-full"
      [ "$kind" = exit0 ] && data="$work/$build-exit0"
      GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=2147483647:glibc.cpu.x86_rep_stosb_threshold=2147483647 \
        valgrind --tool=callgrind --callgrind-out-file="$work/out/$build-$kind.callgrind" \
        --toggle-collect='WriteReport*' "$(program "$build")" --batch --quiet \
        --data-dir "$data" --report 4 >/dev/null 2>"$work/out/$build-$kind.valgrind" || true
      total="$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/out/$build-$kind.valgrind")"
      echo "  $build $kind: $total instructions, $((total / records)) per record"
    done
  done
fi
