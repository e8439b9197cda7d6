#!/usr/bin/env bash
# Takes pictures of the main dialog "HTML Search" and of the About dialog under a virtual X
# server (Xvfb), with the example profile, so that they can be compared with the dialog layout.
#   scripts/screenshot.sh [BUILD_DIR] [OUT_DIR]
# BUILD_DIR defaults to build, OUT_DIR to BUILD_DIR/screenshots; it receives main.png,
# about.png and screen.png (the whole virtual screen with both dialogs in their places).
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
cd "$root/examples"
VEXLINK_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$program" --data-dir .
echo "Screenshots in $out: main.png about.png screen.png"
