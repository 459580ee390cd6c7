#!/usr/bin/env bash
# The soak test in its own AddressSanitizer + UndefinedBehaviorSanitizer build
# (build-asan/, or $BUILD_DIR), run longer than in the everyday suite, under a virtual
# X display that xvfb-run starts and stops. Any sanitizer report, leak from our own
# code, GL error or memory growth fails it; then the demo's close, the snapshot tool and
# the benchmark in the same build, and the benchmark in a ThreadSanitizer build, where
# any race report fails it too. Extra arguments go to the test binary
# (e.g. --gtest_filter=...). SOAK_CYCLES and SOAK_FRAMES change the length.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-asan}
# On top of what SHADOWDEMO_SANITIZE adds: a float converted to an integer it does not
# fit (a NaN or runaway coordinate turned into a pixel or size) is undefined too, and
# every undefined-behaviour report ends the run.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHADOWDEMO_SANITIZE=ON -DSHADOWDEMO_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow" \
  -DCMAKE_C_FLAGS="-fsanitize=float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target soak_tests demo_tests shadowdemo-snapshot shadowdemo-bench

# ASan stops at its first report. The test makes the leak check itself once the run is
# over (see test_soak.cpp). The quarantine keeps its default size, so a use after free
# is caught long after the free too; the test measures live heap, not resident size,
# in this build.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:print_summary=1"
# Leaks inside the GL driver, X11 and font libraries only: never our code.
export LSAN_OPTIONS="suppressions=$root/tests/soak/lsan.supp:print_suppressions=1:report_objects=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export SHADOWDEMO_SOAK_CYCLES=${SOAK_CYCLES:-5}
export SHADOWDEMO_SOAK_FRAMES=${SOAK_FRAMES:-2}

start=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$BUILD_DIR/tests/soak/soak_tests" "$@" || status=$?
echo "soak: $(( $(date +%s) - start )) s, exit status $status"
# The demo itself, opened and closed as a user does: the close exits 0 and leaves no
# sanitizer report (the test runs it on an X display of its own).
close_status=0
"$BUILD_DIR/tests/app/demo_tests" --gtest_filter=DemoProgram.OpensDrawsAndClosesWithStatusZero || close_status=$?
echo "sanitizer build's normal close: exit status $close_status"

# The snapshot tool makes the same leak check at the end of its work: every technique,
# its depth views on, exits 0 with nothing on standard error.
snap_status=0
snap_dir=$(mktemp -d)
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" sh -c '
  for t in 0 1 2 3 4 5 6; do
    "$0" --technique $t --detail1 1 --size 400x400 --out "$1/snap.png" 2>"$1/err" || exit $?
    if [ -s "$1/err" ]; then cat "$1/err" >&2; exit 1; fi
  done' "$BUILD_DIR/app/shadowdemo-snapshot" "$snap_dir" || snap_status=$?
# ...and a leak still fails it: a library preloaded into the tool loses a block (its
# only pointer kept scrambled), which the check at the end of the work reports.
cat >"$snap_dir/leak.c" <<'EOF'
#include <stdint.h>
#include <stdlib.h>
uintptr_t lost_block;
__attribute__((constructor)) static void lose_a_block(void) { lost_block = (uintptr_t)malloc(4096) ^ 0x5a5a5a5a; }
EOF
cc -shared -fPIC -o "$snap_dir/leak.so" "$snap_dir/leak.c"
leak_status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env LD_PRELOAD="$snap_dir/leak.so" \
  ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" "$BUILD_DIR/app/shadowdemo-snapshot" --technique None \
  --size 300x300 --out "$snap_dir/leak.png" 2>"$snap_dir/err" || leak_status=$?
if [ "$leak_status" -eq 0 ] || ! grep -q 'LeakSanitizer: detected memory leaks' "$snap_dir/err"; then
  echo "a leak in the snapshot tool went unreported (exit status $leak_status)"
  snap_status=1
fi
# The benchmark makes the same check once its table is done (one row here), and a lost
# block fails it the same way.
bench_status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$BUILD_DIR/bench/shadowdemo-bench" --technique None --type Sphere \
  --frames 2 --warmup 1 >/dev/null 2>"$snap_dir/err" || bench_status=$?
if [ "$bench_status" -eq 0 ] && [ -s "$snap_dir/err" ]; then cat "$snap_dir/err" >&2; bench_status=1; fi
leak_status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env LD_PRELOAD="$snap_dir/leak.so" \
  ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" "$BUILD_DIR/bench/shadowdemo-bench" --technique None \
  --type Sphere --frames 2 --warmup 1 >/dev/null 2>"$snap_dir/err" || leak_status=$?
if [ "$leak_status" -eq 0 ] || ! grep -q 'LeakSanitizer: detected memory leaks' "$snap_dir/err"; then
  echo "a leak in the benchmark went unreported (exit status $leak_status)"
  bench_status=1
fi
rm -rf "$snap_dir"
echo "sanitizer build's snapshot tool: exit status $snap_status"
echo "sanitizer build's benchmark: exit status $bench_status"

# The benchmark in a ThreadSanitizer build ($TSAN_BUILD_DIR, default build-tsan): its
# allocation counter stands aside for the sanitizer's allocator and says so on one line.
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$TSAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHADOWDEMO_SANITIZE_THREAD=ON \
  -DSHADOWDEMO_WERROR=ON -DSHADOWDEMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$TSAN_BUILD_DIR" -j"$(nproc)" --target shadowdemo-bench >/dev/null
# Any report fails the run (ThreadSanitizer's exit status 66, which the benchmark
# returns), but those of the libraries it cannot follow (tests/soak/tsan.supp says which
# and why). The row's error figures set the thread crew and Embree's threads to work too.
export TSAN_OPTIONS="suppressions=$root/tests/soak/tsan.supp"
tsan_status=0
tsan_out=$(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$TSAN_BUILD_DIR/bench/shadowdemo-bench" \
  --technique None --type Sphere --frames 2 --warmup 1) || tsan_status=$?
if [ "$tsan_status" -eq 0 ] && ! grep -q '^heap allocations: not counted' <<<"$tsan_out"; then
  echo "the ThreadSanitizer benchmark does not say that counting is off"
  tsan_status=1
fi
# ...and a race of code built with it still fails: a library preloaded into the benchmark
# bumps one counter from two threads at once.
race_dir=$(mktemp -d)
cat >"$race_dir/race.c" <<'END'
#include <pthread.h>
volatile int shared_count;
static void* bump(void* arg) {
  for (int i = 0; i < 1000; i++) shared_count++;
  return arg;
}
__attribute__((constructor)) static void race(void) {
  pthread_t t;
  pthread_create(&t, 0, bump, 0);
  bump(0);
  pthread_join(t, 0);
}
END
cc -shared -fPIC -fsanitize=thread -O1 -g -o "$race_dir/race.so" "$race_dir/race.c" -lpthread
race_status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env LD_PRELOAD="$race_dir/race.so" \
  "$TSAN_BUILD_DIR/bench/shadowdemo-bench" --technique None --type Sphere --frames 1 --warmup 0 --no-error-rows \
  >/dev/null 2>"$race_dir/err" || race_status=$?
if [ "$race_status" -eq 0 ] || ! grep -q 'WARNING: ThreadSanitizer: data race' "$race_dir/err"; then
  echo "a race in the ThreadSanitizer benchmark went unreported (exit status $race_status)"
  tsan_status=1
fi
rm -rf "$race_dir"
echo "ThreadSanitizer build's benchmark: exit status $tsan_status"

for s in "$status" "$close_status" "$snap_status" "$bench_status" "$tsan_status"; do
  if [ "$s" -ne 0 ]; then exit "$s"; fi
done
exit 0
