#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit tests under
# AddressSanitizer with UndefinedBehaviorSanitizer, the concurrency tests again under
# ThreadSanitizer, a short run of each fuzz target (scripts/fuzz.sh), the end-to-end
# tests of the real program and a 30 s soak run of it (scripts/soak.sh). Everything runs in a
# private network namespace. Each stage's time is printed as it ends, and the whole at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

start_all=$SECONDS
start_stage=$SECONDS
# stage_done NAME: prints the time since the last stage ended.
stage_done() {
  local now=$SECONDS
  printf '== time: %s %d s\n' "$1" $((now - start_stage))
  start_stage=$now
}
background=
at_end() {
  if [ -n "$background" ]; then
    kill -- -"$background" 2>/dev/null || true
    kill -CONT -- -"$background" 2>/dev/null || true
  fi
  printf '== time: total %d s\n' $((SECONDS - start_all))
}
trap at_end EXIT

bash scripts/deps.sh
stage_done deps
jobs=$(nproc)

# The ThreadSanitizer build and the fuzz targets' build (clang) are needed only by the last two
# stages, so they run from here on in the background at the lowest priority: they take only
# what the stages leave idle (the builds' links and configure steps, which use one core; the
# benchmarks; the end-to-end tests and the soak run, whose checks follow the rate the program
# achieves) instead of about 4 minutes of both cores of their own. They are held stopped while
# the unit tests run: the concurrency tests among them failed now and then beside it (two runs
# in 15 of one GUI test beside two busy processes at the lowest priority). Job control gives the
# job a process group of its own, which the end of this script ends; it stays in this session
# (a new one would put it in a scheduling group of its own, where its priority counts for
# nothing against the stages). The output goes to build-tsan/build.log and build-fuzz/build.log.
mkdir -p build-tsan build-fuzz
set -m
(
  renice -n 19 -p "$BASHPID" >/dev/null
  # ThreadSanitizer runs only the concurrency tests: build just the files that hold them.
  { cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DMIRVA_SANITIZE=thread -DMIRVA_BUILD_APP=OFF -DMIRVA_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build-tsan -j"$jobs" --target concurrent_tests; } >build-tsan/build.log 2>&1 ||
    { echo "FAILED: the ThreadSanitizer build:"; tail -40 build-tsan/build.log; exit 1; }
  printf '== time: build (concurrency tests, tsan) done beside the stages, %d s after the start\n' \
    $((SECONDS - start_all))
  bash scripts/fuzz.sh --build >build-fuzz/build.log 2>&1 ||
    { echo "FAILED: the fuzz targets' build:"; tail -40 build-fuzz/build.log; exit 1; }
  printf '== time: build (fuzz targets) done beside the stages, %d s after the start\n' \
    $((SECONDS - start_all))
) &
background=$!
set +m

# Line tables are all the reports and backtraces need; full debug information would make
# the builds markedly slower. The program and the benchmarks are built as shipped; the unit
# tests are built, and run, under the sanitizers only.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DMIRVA_SANITIZE= -DMIRVA_BUILD_APP=ON -DMIRVA_BUILD_TESTS=OFF -DMIRVA_BUILD_E2E=ON -DMIRVA_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
stage_done "build (program, benchmarks)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DMIRVA_SANITIZE=address,undefined \
  -DMIRVA_BUILD_APP=OFF -DMIRVA_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target unit_tests
stage_done "build (unit tests, asan)"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
echo "== benchmarks, one short run each to see that they still work"
for bench in build/bin/*Bench; do
  bash scripts/netns.sh "$bench" --benchmark_min_time=0.01 >/dev/null || { echo "FAILED: $bench"; status=1; }
done
stage_done benchmarks
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
kill -STOP -- -"$background" 2>/dev/null || true
bash scripts/netns.sh build-asan/bin/unit_tests --gtest_brief=1 || status=1
kill -CONT -- -"$background" 2>/dev/null || true
stage_done "unit tests (asan)"
echo "== end-to-end tests of the real program"
bash scripts/netns.sh ctest --test-dir build --output-on-failure || status=1
stage_done e2e
echo "== soak run of the real program, 30 s (scripts/soak.sh runs it for 10 minutes by default)"
bash scripts/soak.sh 30 || status=1
stage_done soak

# What is left of the background builds now has both cores.
if wait "$background"; then
  background=
  stage_done "rest of the tsan and fuzz builds"
  echo "== concurrency tests under ThreadSanitizer"
  bash scripts/netns.sh build-tsan/bin/concurrent_tests --gtest_brief=1 --gtest_filter='*Concurrent*' || status=1
  stage_done "concurrency tests (tsan)"
  echo "== fuzz targets, 10 s each"
  bash scripts/fuzz.sh 10 || status=1
  stage_done "fuzz runs"
else
  background=
  status=1
fi
exit $status
