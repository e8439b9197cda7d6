#!/usr/bin/env bash
# Installs what is missing, builds Vexlink with the five CMake presets (CMakePresets.json), then
# runs the whole test suite on two of them: default (RelWithDebInfo) and asan-ubsan (Debug with
# AddressSanitizer and UndefinedBehaviorSanitizer). The tsan preset (ThreadSanitizer) builds the
# program and the scan and hostile tests, and runs the scan tests and the stress tests (label
# "stress"). The Release builds with GCC and with clang (release-gcc, release-clang) are only
# built, tests included, to show that both compilers build Release without a warning. Every preset treats warnings as errors (VEXLINK_WERROR). First of all,
# every C++ source must be formatted as .clang-format says (scripts/format.sh --check).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
# For the builds too: test discovery runs the test programs. The test presets set the same.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp"

build() {
  echo "== build: preset $1 =="
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

echo "== format check (clang-format, .clang-format) =="
bash scripts/format.sh --check

build default
build asan-ubsan
build tsan
build release-gcc
build release-clang

echo "== tests: preset default =="
ctest --preset default -j "$jobs"
echo "== tests: preset asan-ubsan (AddressSanitizer + UndefinedBehaviorSanitizer) =="
ctest --preset asan-ubsan -j "$jobs"
echo "== tests: preset tsan (ThreadSanitizer: the scan and stress tests) =="
ctest --preset tsan -j "$jobs"
