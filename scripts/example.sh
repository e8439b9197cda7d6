#!/usr/bin/env bash
# Installs what is missing, builds Vexlink and scans the bundled example site in batch mode.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLINK_WERROR=ON >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vexlink
cd examples
status=0
../build/vexlink --batch --data-dir . || status=$?
# 1 only says that the example site has broken links, as it is meant to.
if [ "$status" -gt 1 ]; then exit "$status"; fi
echo
echo "Report written to $(pwd)/reports/broken-links.txt"
