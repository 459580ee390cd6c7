#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the demo; with --docs also
# what scripts/plot-bench.sh draws the benchmark's charts with, with --format the
# clang-format of scripts/format.sh.
# Does nothing when they are all present; uses sudo only when not root.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  freeglut3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  libimgui-dev libstb-dev libgtest-dev
  libembree-dev
  xvfb xauth xdotool
  gdb
  python3
)

if [ "${1:-}" = --docs ]; then
  packages+=(gnuplot-nox)
fi
if [ "${1:-}" = --format ]; then
  packages+=(clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
