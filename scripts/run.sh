#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo on $DISPLAY. Without a display
# it renders one picture of each technique on a virtual display instead.
# Extra arguments go to the demo (GLUT options such as -geometry 1200x900).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}

if [ -n "${DISPLAY:-}" ]; then
  exec "$BUILD_DIR/app/shadowdemo" "$@"
fi

OUT=${SNAPSHOT_DIR:-snapshots}
mkdir -p "$OUT"
echo "No DISPLAY: rendering one picture of each technique into $OUT/ on a virtual display."
snapshot="$BUILD_DIR/app/shadowdemo-snapshot"
# The "Shadows:" list as the program has it; listing draws nothing, so needs no display.
mapfile -t techniques < <("$snapshot" --list-techniques)
[ "${#techniques[@]}" -gt 0 ] || { echo "$snapshot --list-techniques listed nothing" >&2; exit 1; }
files=()
for i in "${!techniques[@]}"; do
  name=${techniques[$i]}
  slug=$(echo "$name" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9\n' '-' | tr -s '-' | sed 's/-$//')
  files+=("$OUT/$i-$slug.png")
done
# One virtual display for all the pictures.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  bin=$1; shift
  i=0
  for f in "$@"; do
    "$bin" --technique "$i" --window --out "$f" || exit 1
    echo "  $f"
    i=$((i + 1))
  done' run "$snapshot" "${files[@]}"
