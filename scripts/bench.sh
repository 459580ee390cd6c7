#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and runs the benchmark; every argument
# goes to shadowdemo-bench (try --help). Uses $DISPLAY when there is one, else a virtual
# X display that xvfb-run starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export BUILD_DIR=${BUILD_DIR:-build-release}
# -g changes no code, and gives the allocation traces and profiles their source lines.
BUILD_TYPE=Release scripts/build.sh -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -g"
bench="$BUILD_DIR/bench/shadowdemo-bench"
if [ -n "${DISPLAY:-}" ]; then
  exec "$bench" "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$@"
