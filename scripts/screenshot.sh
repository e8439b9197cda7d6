#!/usr/bin/env bash
# Takes pictures of the main dialog "HTML Search", of the About dialog and, after a search of
# the example site, of the dialog and the findings window, under a virtual X server (Xvfb),
# with the example profile on a copy of the example (the search writes its report there), so
# that they can be compared with the dialog layout.
#   scripts/screenshot.sh [BUILD_DIR] [OUT_DIR]
# BUILD_DIR defaults to build, OUT_DIR to BUILD_DIR/screenshots; it receives main.png,
# about.png, screen.png (the whole virtual screen with both dialogs in their places),
# searched.png and findings.png (after the search), findings.tsv (the findings table's rows)
# and dialog.txt (what the dialog showed). The README's pictures (docs/dialog.png,
# docs/findings.png) come from the package test, which shows the installed example's paths.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
out=${2:-$build/screenshots}
program=$(cd "$build" && pwd)/vexlink
if [ ! -x "$program" ]; then
  echo "screenshot.sh: $program is not built (cmake --build $build)" >&2
  exit 1
fi
if ! command -v xvfb-run >/dev/null; then
  echo "screenshot.sh: xvfb-run is missing (scripts/setup.sh installs xvfb)" >&2
  exit 1
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/example" "$out/dialog.txt"
mkdir -p "$out/example/reports"
cp -r "$root/examples/Vexlink.INI" "$root/examples/macros" "$root/examples/site" "$out/example/"
cd "$out/example"
VEXLINK_SCREENSHOT_DIR="$out" VEXLINK_SCREENSHOT_SEARCH=1 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$program" --data-dir .
echo "Screenshots in $out: main.png about.png screen.png searched.png findings.png"
