#!/usr/bin/env bash
# Remote checks on the external links of Python's documentation, answered by one loopback
# server that plays all their hosts, inside a private network and mount namespace: Vexlink,
# html-proofer, linkinator (without and with --retry) and LinkChecker, one after the other, each
# against a fresh server. Prints one row per tool: wall time, exit status, the server's counts
# (requests, connections, most in flight to one host, 429 answers) and the broken URLs found,
# missed and falsely reported against the seeded fates (score.py).
#
#   bash bench/remote/run.sh [WORK_DIR]        (as root; default WORK_DIR /tmp/vexlink-bench-remote)
#
# VEXLINK   the program to measure (default: the Release build build-release-gcc, made when missing)
# TOOLS     the tools to run, of: vexlink html-proofer linkinator linkinator-retry linkchecker
#           (default: all five)
# TOOL_TIMEOUT  seconds a tool may take before it is stopped (default 1800)
# SOURCE    the documentation tree (default /usr/share/doc/python3.11/html, from python3-doc)
# HTTP2=1   the server offers HTTP/2 over TLS besides HTTP/1.1 (ALPN; Debian python3-h2); by
#           default it speaks HTTP/1.1 only
#
# WORK_DIR keeps the data (site, fates.json, hosts, tls/), made again only when the generator
# (by content) or SOURCE changed, and Vexlink's data directory vexlink-data/ (profile, and a cache file if the build
# keeps one), so a second run on the same WORK_DIR measures a warm cache:
#   TOOLS=vexlink bash bench/remote/run.sh /tmp/vexlink-bench-remote
# The results of the last run are in WORK_DIR/results/ (each tool's output, the server's counts,
# summary.json with the URLs behind every count).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"

LINKINATOR_VERSION=7.6.1
TOOLS="${TOOLS:-vexlink html-proofer linkinator linkinator-retry linkchecker}"
TOOL_TIMEOUT="${TOOL_TIMEOUT:-1800}"
SOURCE="${SOURCE:-/usr/share/doc/python3.11/html}"
HTTP2="${HTTP2:-0}"
npm_prefix="$here/.cache"
# Debian's Python, which has the Debian modules (python3-h2), whatever python3 the PATH names.
py=/usr/bin/python3

# Runs one tool against a fresh server; keeps its output, time and the server's counts.
run_tool() {
  local tool="$1" work="$2" res="$2/results" site="$2/site" server_pid status t0 t1
  local -a cmd
  case "$tool" in
    vexlink)
      cmd=("$VEXLINK" --batch --check-http --quiet --json "$res/vexlink.json"
        --data-dir "$work/vexlink-data" "$site") ;;
    html-proofer)
      cmd=(htmlproofer "$site" --external_only) ;;
    linkinator)
      cmd=("$npm_prefix/node_modules/.bin/linkinator" "$site" --recurse --format json
        --timeout 30000) ;;
    linkinator-retry)
      cmd=("$npm_prefix/node_modules/.bin/linkinator" "$site" --recurse --format json
        --timeout 30000 --retry) ;;
    linkchecker)
      cmd=(linkchecker --check-extern --no-status --verbose --output csv "file://$site/index.html") ;;
    *) echo "unknown tool: $tool" >&2; return 1 ;;
  esac
  rm -f "$res/$tool".*
  local -a http2=()
  [ "$HTTP2" = 1 ] && http2=(--http2)
  "$py" "$here/hosts_server.py" "$work/fates.json" "$work/tls/server.pem" \
    "$work/tls/server.key" "$res/$tool.stats.json" --max-seconds $((TOOL_TIMEOUT + 120)) \
    "${http2[@]}" 2>"$res/$tool.server.err" &
  server_pid=$!
  for _ in $(seq 100); do
    [ -f "$res/$tool.stats.json.ready" ] && break
    sleep 0.1
  done
  if [ ! -f "$res/$tool.stats.json.ready" ]; then
    echo "the server did not start: $(cat "$res/$tool.server.err")" >&2
    kill "$server_pid" 2>/dev/null || true
    return 1
  fi
  t0=$(date +%s.%N)
  status=0
  (cd "$work" && timeout -k 10 "$TOOL_TIMEOUT" "${cmd[@]}") >"$res/$tool.out" 2>"$res/$tool.err" ||
    status=$?
  t1=$(date +%s.%N)
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  printf '%s %s\n' "$("$py" -c 'import sys; print("%.2f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$t0" "$t1")" \
    "$status" >"$res/$tool.time"
  echo "$tool: $(cut -d' ' -f1 "$res/$tool.time") s, exit status $status" >&2
}

# Inside the namespace: only lo, the generated hosts file, the CA bundle with the bench's CA, a
# name server on the loopback where nothing answers.
inside() {
  local work="$1"
  ip link set lo up
  mount --bind "$work/hosts" /etc/hosts
  mount --bind "$work/tls/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt
  printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
  mount --bind "$work/resolv.conf" /etc/resolv.conf
  # Node reads its own store, not the system's bundle.
  export NODE_EXTRA_CA_CERTS="$work/tls/ca.pem"
  mkdir -p "$work/results"
  for tool in $TOOLS; do
    run_tool "$tool" "$work" || true
  done
}

# The whole script is read before it runs (main at the end), so an edit of this file during a
# long run does not change the run.
main() {
  if [ "${1:-}" = "--inside" ]; then
    inside "$2"
    exit 0
  fi

  work="$(mkdir -p "${1:-/tmp/vexlink-bench-remote}" && cd "${1:-/tmp/vexlink-bench-remote}" && pwd)"
  if [ "$(id -u)" -ne 0 ]; then
    echo "run.sh makes a network and mount namespace: run it as root" >&2
    exit 2
  fi

  missing=()
  packages=(python3 python3-doc ruby-html-proofer linkchecker openssl iproute2)
  [ "$HTTP2" = 1 ] && packages+=(python3-h2)
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  command -v npm >/dev/null || missing+=(nodejs npm)
  bench_apt_install "${missing[@]}"
  case " $TOOLS " in *" linkinator"*) bench_npm_install "$npm_prefix" "linkinator@$LINKINATOR_VERSION" ;; esac
  bench_find_vexlink "$repo"
  VEXLINK="$(readlink -f "$VEXLINK")"
  export VEXLINK TOOLS TOOL_TIMEOUT HTTP2

  # The data, again when the generator, its source tree or the seed changed (by content: a
  # checkout gives the scripts new times, not new data).
  local made
  made="$(cat "$here/make_bench.py" "$here/urlkey.py" | sha256sum | cut -d' ' -f1) $SOURCE"
  if [ ! -f "$work/fates.json" ] || [ "$(cat "$work/made-by" 2>/dev/null)" != "$made" ]; then
    rm -rf "$work/site" "$work/made-by"
    "$py" "$here/make_bench.py" "$SOURCE" "$work" >&2
    echo "$made" >"$work/made-by"
  fi

  # A CA and a certificate that names every host (again when the hosts changed or it expires in
  # a day).
  tls="$work/tls"
  if [ ! -f "$tls/server.pem" ] || ! cmp -s "$work/hosts" "$tls/hosts" ||
    ! openssl x509 -checkend 86400 -noout -in "$tls/server.pem" >/dev/null 2>&1; then
    rm -rf "$tls" && mkdir -p "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
      -keyout "$tls/ca.key" -out "$tls/ca.pem" -subj "/CN=Vexlink remote bench CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=remote bench hosts" 2>/dev/null
    {
      echo "basicConstraints=CA:FALSE"
      echo "keyUsage=critical,digitalSignature"
      echo "extendedKeyUsage=serverAuth"
      printf 'subjectAltName=%s\n' "$(awk '$1 == "127.0.0.1" && $2 != "localhost" {printf "%sDNS:%s", sep, $2; sep=","}' "$work/hosts")"
    } >"$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
      -CAcreateserial -days 30 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
    cp "$work/hosts" "$tls/hosts"
  fi
  cat /etc/ssl/certs/ca-certificates.crt "$tls/ca.pem" >"$tls/ca-bundle.crt"

  mkdir -p "$work/vexlink-data"
  if [ ! -f "$work/vexlink-data/Vexlink.INI" ]; then
    printf '[Vexlink]\nCheckLinks=Yes\nServerRoot=%s\nDocumentRoot=%s\n' "$work/site" "$work/site" \
      >"$work/vexlink-data/Vexlink.INI"
  fi

  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "vexlink: $("$VEXLINK" --version) ($VEXLINK)"
  echo "server: HTTP/1.1$([ "$HTTP2" = 1 ] && echo ' and HTTP/2')"
  echo "html-proofer: $(htmlproofer --version 2>/dev/null || echo '?'), linkinator: $LINKINATOR_VERSION, linkchecker: $(dpkg-query -W -f='${Version}' linkchecker)"
  unshare --net --mount --propagation private bash "$0" --inside "$work"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  # shellcheck disable=SC2086
  "$py" "$here/score.py" "$work" $TOOLS
}

main "$@"; exit $?
