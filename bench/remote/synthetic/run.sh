#!/usr/bin/env bash
# Remote checks side by side: Vexlink and html-proofer on the same generated site (200
# documents, 1,000 distinct external URLs each linked three times, 20 of them answering 404),
# against a local server that answers every request after DELAY ms. The URLs are on one host,
# then spread over ten (127.0.0.1 to 127.0.0.10, as a real site's external links are spread).
# Prints one line per tool, host count and delay: wall seconds, the requests the server
# received (HEAD, GET), connections, most requests in flight at once, and the distinct failed
# URLs the tool reported.
#
#   bash bench/remote/synthetic/run.sh [DELAY_MS ...]        (default: 50 200)
#
# VEXLINK names the program to measure (default: a Release build in build-release-gcc, made
# here when missing). html-proofer comes from Debian's ruby-html-proofer, installed when missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
delays=("$@")
[ ${#delays[@]} -eq 0 ] && delays=(50 200)

if ! command -v htmlproofer >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    ruby-html-proofer >/dev/null
fi
VEXLINK="${VEXLINK:-$repo/build-release-gcc/vexlink}"
if [ ! -x "$VEXLINK" ]; then
  cmake --preset release-gcc >/dev/null && cmake --build --preset release-gcc --target vexlink
fi

work="$(mktemp -d)"
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
printf '[Vexlink]\nCheckLinks=Yes\nHTTPTimeout=20\nServerRoot=%s\nDocumentRoot=%s\nServerURL=http://www.example.org\n' \
  "$work/site" "$work/site" >"$work/Vexlink.INI"

start_server() {
  python3 "$here/delayed_server.py" "$port" "$1" "$2" &
  server_pid=$!
  for _ in $(seq 50); do
    stats >/dev/null 2>&1 && return 0 || sleep 0.1
  done
  echo "the delayed server did not start" >&2; exit 1
}
stats() { python3 -c 'import sys,urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())' "http://127.0.0.1:$port/stats"; }
stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""; }

# Runs the command, prints "<seconds> <stats json>" and keeps its output in $work/out.
measure() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >"$work/out" 2>&1 || true
  t1=$(date +%s.%N)
  printf '%s %s\n' "$(python3 -c 'import sys; print("%.2f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$t0" "$t1")" "$(stats)"
}

row() {
  python3 -c 'import json,sys; s=json.loads(sys.argv[1]); print("%-12s %5s %6s %8s %6d %6d %11d %9d %7s" % (sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], s["HEAD"], s["GET"], s["connections"], s["in_flight_max"], sys.argv[6]))' "$@"
}

printf '%-12s %5s %6s %8s %6s %6s %11s %9s %7s\n' tool hosts delay wall_s HEAD GET connections in_flight failed
for hosts in 1 10; do
  rm -rf "$work/site"
  python3 "$here/make_site.py" "$work/site" "$port" 200 1000 "$hosts"
  for delay in "${delays[@]}"; do
    start_server "$delay" "$hosts"
    read -r secs stats < <(measure "$VEXLINK" --batch --data-dir "$work")
    # Distinct URLs whose Status line shows a failure or a status of 400 or more.
    failed=$(sed -n 's/^Status=\([0-9-]*\) \[\(.*\)\]$/\1 \2/p' "$work/out" |
      awk '$1 < 100 || $1 >= 400 {print $2}' | sort -u | wc -l)
    row "$stats" vexlink "$hosts" "$delay" "$secs" "$failed"
    stop_server

    if [ "$hosts" -eq 1 ]; then
      # The same with as many requests at once to the one host as html-proofer makes (50).
      start_server "$delay" "$hosts"
      sed -i 's/^HTTPPerHost=.*//' "$work/Vexlink.INI"
      echo "HTTPPerHost=50" >>"$work/Vexlink.INI"
      read -r secs stats < <(measure "$VEXLINK" --batch --quiet --data-dir "$work")
      sed -i 's/^HTTPPerHost=.*//' "$work/Vexlink.INI"
      row "$stats" "vexlink-50" "$hosts" "$delay" "$secs" "$(sed -n 's/.* \([0-9]*\) failed remote checks.*/\1/p' "$work/out") links"
      stop_server
    fi

    start_server "$delay" "$hosts"
    read -r secs stats < <(measure htmlproofer "$work/site" --external_only --checks-to-ignore ImageCheck,ScriptCheck)
    failed=$(grep -o "External link [^ ]* failed" "$work/out" | sort -u | wc -l)
    row "$stats" html-proofer "$hosts" "$delay" "$secs" "$failed"
    stop_server
  done
done
