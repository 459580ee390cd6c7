#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a virtual X display
# that xvfb-run starts and stops itself (it picks a free display number). Then the
# soak test runs again, longer, in its own AddressSanitizer + UBSan build
# (scripts/soak.sh; SKIP_SOAK=1 leaves it out). Warnings are errors in both builds.
# Extra arguments go to cmake. The display runs with -noreset: an X server resets when
# its last client leaves and drops a client that connects meanwhile, and each test is
# a process of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DSHADOWDEMO_WERROR=ON "$@"
BUILD_DIR=${BUILD_DIR:-build}
# No test runs for ever: ctest ends one after 15 minutes (a test may set a limit of its
# own), and one still running after 10 has the stacks of its threads printed first, so
# that the log shows where it waits.
scripts/stack-watch.sh "$BUILD_DIR" 600 &
watcher=$!
trap 'kill "$watcher" 2> /dev/null || true' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 900
kill "$watcher" 2> /dev/null || true
if [ "${SKIP_SOAK:-0}" != 1 ]; then
  BUILD_DIR=build-asan scripts/soak.sh
fi
