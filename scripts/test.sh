#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a virtual X display
# that this script starts and stops itself (xvfb-run picks a free display number).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "$@"
BUILD_DIR=${BUILD_DIR:-build}
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
