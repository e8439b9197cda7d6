#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehavior-
# Sanitizer on) and runs each for a bounded time.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS: time per target (default 60). TARGETs: the targets to run (default: all). Each runs
# on a copy of its seed corpus under build-fuzz/fuzz-work/<target>/ (the seeds in the source
# tree are never written); a crashing input is kept there as crash-*, leak-* or timeout-* and
# reported at the end. Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (targets
# run at the same time, default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all_targets=(profile_fuzz extract_fuzz mapping_fuzz breakurl_fuzz url_fuzz records_fuzz macro_fuzz
  robots_fuzz sitemap_fuzz)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
build=${FUZZ_BUILD_DIR:-build-fuzz}
parallel=${FUZZ_JOBS:-1}

# clang and its runtime libraries (libFuzzer, the sanitizers) from Debian's packages.
need=()
command -v clang >/dev/null && command -v clang++ >/dev/null || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
bash scripts/setup.sh

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXLINK_FUZZ=ON -DVEXLINK_WITH_DIALOG=OFF -DVEXLINK_WITH_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc 2>/dev/null || echo 2)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1 work="$build/fuzz-work/$1"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n fuzz/corpus/"$t"/* "$work/corpus/" 2>/dev/null || true
  local inputs=("$work/corpus")
  [ -d fuzz/regressions/"$t" ] && inputs+=(fuzz/regressions/"$t")
  local status=0
  # The targets' scratch sites go to the work directory, also when a run ends abruptly.
  mkdir -p "$work/tmp"
  TMPDIR="$(cd "$work/tmp" && pwd)" "$build/fuzz/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${inputs[@]}" \
    >"$work/log" 2>&1 || status=$?
  local execs time
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/log" | tail -1)
  printf '%-18s execs=%-10s seconds=%-6s exit=%s corpus=%s\n' "$t" "${execs:-?}" \
    "${time:-$seconds}" "$status" "$(ls "$work/corpus" | wc -l)" >"$work/summary"
  cat "$work/summary"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

echo "== fuzz summary (${seconds}s per target) =="
found=0
for t in "${targets[@]}"; do
  cat "$build/fuzz-work/$t/summary"
  for a in "$build/fuzz-work/$t/artifacts"/*; do
    [ -e "$a" ] || continue
    echo "  kept: $a"
    found=1
  done
done
exit $found
