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
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
if [ "${SKIP_SOAK:-0}" != 1 ]; then
  BUILD_DIR=build-asan scripts/soak.sh
fi
