#!/usr/bin/env bash
# Installs what is missing, builds Vexlink (CMake preset "default", in build/) and scans the
# bundled example site in batch mode.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target vexlink
cd examples
status=0
../build/vexlink --batch --data-dir . || status=$?
# 1 only says that the example site has broken links, as it is meant to.
if [ "$status" -gt 1 ]; then exit "$status"; fi
echo
echo "Report written to $(pwd)/reports/broken-links.txt"
