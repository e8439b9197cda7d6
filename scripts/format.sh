#!/usr/bin/env bash
# Formats the C++ sources (every .cpp and .h under src, tests, bench and fuzz) with clang-format
# and the project's .clang-format.
#
#   scripts/format.sh           rewrites the files that are not formatted, in place
#   scripts/format.sh --check   changes nothing: lists the files that are not formatted and
#                               exits 1 when there is one (clang-format --dry-run -Werror)
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *)
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac

if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is missing (Debian package clang-format)" >&2
  exit 2
fi

dirs=()
for d in src tests bench fuzz; do
  [ -d "$d" ] && dirs+=("$d")
done
files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "format.sh: no .cpp or .h files found" >&2
  exit 2
fi

if [ "$check" -eq 0 ]; then
  clang-format -i "${files[@]}"
  echo "format.sh: formatted ${#files[@]} files"
  exit 0
fi

unformatted=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "format.sh: ${#unformatted[@]} of ${#files[@]} files are not formatted;" \
    "scripts/format.sh formats them" >&2
  exit 1
fi
echo "format.sh: all ${#files[@]} files are formatted"
