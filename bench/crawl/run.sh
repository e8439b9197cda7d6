#!/usr/bin/env bash
# A live site over HTTP: nginx on 127.0.0.1 serves the three Debian documentation trees of
# bench/accuracy (python3-doc, python-django-doc, sphinx-doc), each copied and broken by
# bench/accuracy/inject.py, each on a port of its own. On each tree run, one after the other:
#
#   vexlink           the disk scan (vexlink --batch TREE), the crawl (vexlink --batch URL) and
#                     the crawl with --against TREE: three runs, each in a data folder made anew
#   linkinator        linkinator URL --recurse (npm), links of other hosts skipped
#   linkchecker       LinkChecker with its defaults (extern URLs not checked; 0.1 to 0.6 s
#                     between two requests to one host)
#   linkchecker-fast  the same with maxrequestspersecond=1000, on a second port of the tree whose
#                     answers carry the header that lifts LinkChecker's floor of 0.1 s between
#                     two requests to one host: its own pace, not its politeness
#   wget              wget --spider -r -l inf --no-parent, broken links read from its log
#
# Each run is timed (wall, user+system CPU, peak memory); its requests are the lines it added to
# the tree's nginx access log. score.py scores every tool against the truth (reach.py on the
# served tree: which URLs the links lead to and which of them the server does not have), and
# compares Vexlink's crawl with its disk scan broken link by broken link, and the unmatched
# files of --against with those of the disk scan.
#
#   bash bench/crawl/run.sh [WORK_DIR]            (default WORK_DIR /tmp/vexlink-bench-crawl)
#
# VEXLINK       a Vexlink build that crawls URLs (its --help names --against); without one the
#               Vexlink runs are skipped, with a line that says why, and the peers still run
# TOOLS         the tools to run, of: vexlink linkinator linkchecker linkchecker-fast wget
#               (default: all five)
# TREES         the trees, of: python3-doc python-django-doc sphinx-doc (default: all three)
# TOOL_TIMEOUT  seconds one run may take before it is stopped (default 1800)
# REPEAT        runs of each tool on each tree (default 1): the times are the medians (of wall
#               time; CPU and memory of that same run), the output and requests the last run's
#
# Installs what is missing: the three documentation packages, nginx, linkchecker, wget, curl and
# time from Debian, linkinator from npm into bench/accuracy/.cache (which git ignores). Benches run by
# hand, never in CI. Each run's output, its slice of the access log and its times are in
# WORK_DIR/results/; WORK_DIR/TREE is the served copy, WORK_DIR/TREE-ref.json its truth.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
accuracy="$repo/bench/accuracy"
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"

LINKINATOR_VERSION=7.6.1
TOOLS="${TOOLS:-vexlink linkinator linkchecker linkchecker-fast wget}"
TREES="${TREES:-python3-doc python-django-doc sphinx-doc}"
TOOL_TIMEOUT="${TOOL_TIMEOUT:-1800}"
REPEAT="${REPEAT:-1}"
npm_prefix="$accuracy/.cache"
linkinator="$npm_prefix/node_modules/.bin/linkinator"

has_tool() { case " $TOOLS " in *" $1 "*) return 0 ;; esac; return 1; }

# The rest is one group, read whole before it runs: an edit of this file during a long run does
# not change the run.
{
# What is missing, from Debian and npm.
missing=()
packages=(nginx wget curl time)
for p in $TREES; do packages+=("$p"); done
has_tool linkchecker || has_tool linkchecker-fast && packages+=(linkchecker)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if has_tool linkinator && ! command -v npm >/dev/null; then missing+=(nodejs npm); fi
bench_apt_install "${missing[@]}"
has_tool linkinator && bench_npm_install "$npm_prefix" "linkinator@$LINKINATOR_VERSION"

# Vexlink: only a build that crawls; never built here, as the build of main does not crawl.
vexlink_skip=""
if has_tool vexlink; then
  if [ -z "${VEXLINK:-}" ]; then
    vexlink_skip="VEXLINK names no build; set VEXLINK=path/to/vexlink of a build that crawls URLs"
  elif [ ! -x "$VEXLINK" ]; then
    vexlink_skip="VEXLINK=$VEXLINK is no program"
  elif ! "$VEXLINK" --help 2>&1 | grep -q -- '--against'; then
    vexlink_skip="$VEXLINK does not crawl URLs (its --help names no --against)"
  else
    VEXLINK="$(readlink -f "$VEXLINK")"
  fi
fi

work="$(mkdir -p "${1:-/tmp/vexlink-bench-crawl}" && cd "${1:-/tmp/vexlink-bench-crawl}" && pwd)"
res="$work/results"
rm -rf "$res" "$work/nginx" && mkdir -p "$res" "$work/nginx/logs" "$work/nginx/tmp"

# Two free ports on the loopback for each tree (the kernel's choice, then given to nginx): the
# second one only for linkchecker-fast.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}
declare -A port fast_port
for p in $TREES; do
  port[$p]="$(free_port)"
  fast_port[$p]="$(free_port)"
  while [ "${fast_port[$p]}" = "${port[$p]}" ]; do fast_port[$p]="$(free_port)"; done
done

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
  "$(date -u '+%Y-%m-%d %H:%M UTC')"
echo "nginx: $(nginx -v 2>&1 | sed 's/^nginx version: //'), linkinator: $LINKINATOR_VERSION," \
  "linkchecker: $(dpkg-query -W -f='${Version}' linkchecker 2>/dev/null || echo -)," \
  "wget: $(dpkg-query -W -f='${Version}' wget)"
if [ -n "$vexlink_skip" ]; then
  echo "vexlink: skipped: $vexlink_skip"
elif has_tool vexlink; then
  echo "vexlink: $("$VEXLINK" --version 2>&1 | head -1) ($VEXLINK)"
fi

# The trees: copied (symbolic links followed: the packages link some scripts to other
# packages' files), broken by inject.py, and the truth of each as served (reach.py with the
# served address as the site's).
for p in $TREES; do
  bench_doc_tree "$p"
  rm -rf "${work:?}/$p"
  cp -rL "$tree" "$work/$p"
  chmod -R a+rX "$work/$p"
  python3 "$accuracy/reach.py" "$work/$p" --out "$work/$p-before.json" >/dev/null
  changes="$(python3 "$accuracy/inject.py" "$work/$p" "$work/$p-before.json" \
    "$work/$p-changes.json" "$p")"
  echo "$p $(dpkg-query -W -f '${Version}' "$p"): $tree; $changes"
  python3 "$accuracy/reach.py" "$work/$p" --site "http://127.0.0.1:${port[$p]}" \
    --out "$work/$p-ref.json" | sed "s/^/  truth as served: /"
done

# nginx: one server block a tree, each with its own access log (one line a request).
{
  echo "user $(id -un);"
  echo "worker_processes 4;"
  echo "pid $work/nginx/nginx.pid;"
  echo "error_log $work/nginx/logs/error.log warn;"
  echo "events { worker_connections 1024; }"
  echo "http {"
  echo "  include /etc/nginx/mime.types;"
  echo "  default_type application/octet-stream;"
  echo "  log_format bench '\$msec \$request_method \$status \$body_bytes_sent"\
    "\"\$request_uri\" \"\$http_user_agent\"';"
  for d in client_body proxy fastcgi uwsgi scgi; do
    echo "  ${d}_temp_path $work/nginx/tmp/$d;"
  done
  echo "  sendfile on;"
  for p in $TREES; do
    echo "  server {"
    echo "    listen 127.0.0.1:${port[$p]};"
    echo "    root $work/$p;"
    echo "    access_log $work/nginx/logs/$p.log bench;"
    echo "  }"
    # LinkChecker waits at least 0.1 s between two requests to one host unless the answers
    # carry a header named LinkChecker.
    echo "  server {"
    echo "    listen 127.0.0.1:${fast_port[$p]};"
    echo "    root $work/$p;"
    echo "    add_header LinkChecker unthrottled always;"
    echo "    access_log $work/nginx/logs/$p.log bench;"
    echo "  }"
  done
  echo "}"
} >"$work/nginx/nginx.conf"
nginx -t -q -c "$work/nginx/nginx.conf" -p "$work/nginx"
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' &
nginx_pid=$!
trap 'kill -QUIT "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true' EXIT
for p in $TREES; do
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:${port[$p]}/" && break
    sleep 0.1
  done
  if ! curl -s -o /dev/null "http://127.0.0.1:${port[$p]}/"; then
    echo "nginx does not answer on port ${port[$p]}: $(tail -3 "$work/nginx/logs/error.log")" >&2
    exit 1
  fi
  : >"$work/nginx/logs/$p.log"  # the readiness probes are no tool's requests
done

# Runs one tool on one tree REPEAT times: its output into results/TREE.NAME.out, its time and
# exit status into results/TREE.NAME.time ("wall user+system peak-KiB status", the run of the
# median wall time; every run's line in .times), its requests (the access log lines it added)
# into results/TREE.NAME.access.log; output and requests of the last run. PREPARE, when set,
# names a command run before each run, untimed.
run() {
  local p="$1" name="$2" log="$work/nginx/logs/$1.log" before after status i t0 t1 wall user sys rss
  shift 2
  : >"$res/$p.$name.times"
  for ((i = 1; i <= REPEAT; i++)); do
    status=0
    [ -n "${PREPARE:-}" ] && $PREPARE
    before="$(wc -l <"$log")"
    t0="$(date +%s.%N)"
    (cd "$work/scratch" && /usr/bin/time -f '%e %U %S %M' -o "$res/$p.$name.rusage" \
      timeout -k 10 "$TOOL_TIMEOUT" "$@") >"$res/$p.$name.out" 2>"$res/$p.$name.err" ||
      status=$?
    t1="$(date +%s.%N)"
    sleep 0.2  # nginx writes a request's line when the answer is sent
    after="$(wc -l <"$log")"
    sed -n "$((before + 1)),${after}p" "$log" >"$res/$p.$name.access.log"
    # Wall time from the clock (time(1) gives hundredths only), CPU and memory from time(1).
    read -r _ user sys rss <<<"$(tail -1 "$res/$p.$name.rusage")"
    wall="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')"
    echo "$wall $(awk -v a="$user" -v b="$sys" 'BEGIN { printf "%.2f", a + b }') $rss $status" \
      >>"$res/$p.$name.times"
    echo "  $name: $wall s, exit status $status, $((after - before)) requests" >&2
  done
  sort -n "$res/$p.$name.times" | sed -n "$(((REPEAT + 1) / 2))p" >"$res/$p.$name.time"
}

# One profile for Vexlink's three runs of tree $p, in a data folder made anew before each run
# (nothing a run keeps, a cache included, serves the next): the served address maps to the tree.
# shellcheck disable=SC2317  # run() calls it through PREPARE
fresh_data() {
  rm -rf "$vexlink_data" && mkdir -p "$vexlink_data"
  printf '[Vexlink]\nServerRoot=%s\nDocumentRoot=%s\nServerURL=%s\n' \
    "$work/$p" "$work/$p" "http://127.0.0.1:${port[$p]}" >"$vexlink_data/Vexlink.INI"
}

mkdir -p "$work/scratch"
for p in $TREES; do
  url="http://127.0.0.1:${port[$p]}/"
  fast_url="http://127.0.0.1:${fast_port[$p]}/"
  echo "$p $url $fast_url" >>"$res/served.txt"
  echo "== $p at $url" >&2
  for tool in $TOOLS; do
    case "$tool" in
      vexlink)
        [ -n "$vexlink_skip" ] && continue
        vexlink_data="$work/vexlink-$p"
        PREPARE=fresh_data run "$p" vexlink-disk "$VEXLINK" --batch --quiet --all-tags \
          --data-dir "$vexlink_data" --json "$res/$p.vexlink-disk.json" "$work/$p"
        PREPARE=fresh_data run "$p" vexlink-crawl "$VEXLINK" --batch --quiet --all-tags \
          --data-dir "$vexlink_data" --json "$res/$p.vexlink-crawl.json" "$url"
        PREPARE=fresh_data run "$p" vexlink-against "$VEXLINK" --batch --quiet --all-tags \
          --data-dir "$vexlink_data" --json "$res/$p.vexlink-against.json" \
          --against "$work/$p" "$url"
        ;;
      linkinator)
        # Links of other hosts are skipped: the other tools check none either.
        run "$p" linkinator "$linkinator" "$url" --recurse --format json --timeout 30000 \
          --skip "^(?!http://127\\.0\\.0\\.1:${port[$p]}/)"
        ;;
      linkchecker)
        run "$p" linkchecker linkchecker --no-status --verbose --output csv "$url"
        ;;
      linkchecker-fast)
        printf '[checking]\nmaxrequestspersecond=1000\n' >"$work/linkcheckerrc-fast"
        run "$p" linkchecker-fast linkchecker -f "$work/linkcheckerrc-fast" --no-status \
          --verbose --output csv "$fast_url"
        ;;
      wget)
        # wget takes another port of the same host for the same site (Django's tutorial links
        # http://127.0.0.1:8000/): only the served address may be asked.
        rm -rf "$work/scratch/wget"
        run "$p" wget wget --spider -r -l inf --no-parent -nv -P "$work/scratch/wget" \
          --accept-regex "^http://127\.0\.0\.1:${port[$p]}/" -o "$res/$p.wget.log" "$url"
        ;;
      *) echo "unknown tool: $tool" >&2 ;;
    esac
  done
done

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086
python3 "$here/score.py" "$work" $TREES
exit $?
}
