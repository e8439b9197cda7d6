#!/usr/bin/env bash
# Installs what Vexlink needs to build and test from Debian's packages; does nothing when all
# of it is already there. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential clang clang-format cmake pkg-config ninja-build
  qt6-base-dev libregina3-dev regina-rexx libssl-dev openssl libcurl4-openssl-dev
  libsqlite3-dev libre2-dev zlib1g-dev
  libgtest-dev googletest
  nginx-light xvfb xauth nlohmann-json3-dev
  man-db gdb jq cmark git patch python3
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
