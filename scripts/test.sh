#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit tests under
# AddressSanitizer with UndefinedBehaviorSanitizer, the concurrency tests again under
# ThreadSanitizer, a short run of each fuzz target (scripts/fuzz.sh), the end-to-end
# tests of the real program and a 30 s soak run of it (scripts/soak.sh). Everything runs in a
# private network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time is printed as it ends, and the whole at the end, to see where the time goes.
start_all=$SECONDS
start_stage=$SECONDS
stage_done() {
  local now=$SECONDS
  printf '== time: %s %d s\n' "$1" $((now - start_stage))
  start_stage=$now
}
fuzz_build=
at_end() {
  [ -z "$fuzz_build" ] || kill -- -"$fuzz_build" 2>/dev/null || true
  printf '== time: total %d s\n' $((SECONDS - start_all))
}
trap at_end EXIT

bash scripts/deps.sh
stage_done deps
jobs=$(nproc)

# The fuzz targets' build (clang, a tree of its own) needs nothing of the stages before the fuzz
# runs, so it runs from here on at the lowest priority: it takes only what the builds below
# leave idle (their links and configure steps run on one core) and then the second core that
# the benchmarks and the unit tests, one process at a time, leave free, instead of 1.5 minutes
# of both cores of its own. Its output goes to build-fuzz/build.log. Job control gives it a
# process group of its own, which the end of this script ends; it stays in this session (a new
# one would put it in a scheduling group of its own, where its priority counts for nothing
# against the stages).
mkdir -p build-fuzz
set -m
nice -n 19 bash scripts/fuzz.sh --build >build-fuzz/build.log 2>&1 &
fuzz_build=$!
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
# ThreadSanitizer runs only the concurrency tests: build just the files that hold them.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DMIRVA_SANITIZE=thread -DMIRVA_BUILD_APP=OFF -DMIRVA_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target concurrent_tests
stage_done "build (concurrency tests, tsan)"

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
bash scripts/netns.sh build-asan/bin/unit_tests --gtest_brief=1 || status=1
stage_done "unit tests (asan)"
echo "== concurrency tests under ThreadSanitizer"
bash scripts/netns.sh build-tsan/bin/concurrent_tests --gtest_brief=1 --gtest_filter='*Concurrent*' || status=1
stage_done "concurrency tests (tsan)"
echo "== fuzz targets, 10 s each"
if wait "$fuzz_build"; then
  fuzz_build=
  stage_done "fuzz build (what was left of it)"
  bash scripts/fuzz.sh 10 || status=1
  stage_done "fuzz runs"
else
  fuzz_build=
  echo "FAILED: the fuzz targets' build:"
  tail -40 build-fuzz/build.log
  status=1
fi
echo "== end-to-end tests of the real program"
bash scripts/netns.sh ctest --test-dir build --output-on-failure || status=1
stage_done e2e
echo "== soak run of the real program, 30 s (scripts/soak.sh runs it for 10 minutes by default)"
bash scripts/soak.sh 30 || status=1
stage_done soak
exit $status
