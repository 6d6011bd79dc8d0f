#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang 14, AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz and runs each for the given number of seconds (default 60), as many at once as
# there are cores (each run is one process on one core, so each still gets a core's worth of
# inputs), each inside a private network namespace. Fails when a target finds anything: a crash,
# a hang of more than 5 s, a leak or a sanitizer report. The input that did it lands in
# build-fuzz/findings/<target>/ with the target's log beside it; new corpus entries go to
# build-fuzz/corpus/<target>/, never into the repository's seed corpus fuzz/corpus/<target>/,
# which is only read. With --build it only builds them (the test command builds them early,
# beside its other stages).
#   scripts/fuzz.sh [SECONDS | --build] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build_only=no
[ "$seconds" = --build ] && build_only=yes
[ "$build_only" = yes ] || [[ "$seconds" =~ ^[1-9][0-9]*$ ]] ||
  { echo "usage: scripts/fuzz.sh [SECONDS | --build] [TARGET...]" >&2; exit 2; }
shift || true

all_targets=(Mirva2ListenerFuzz Kettlefin1ListenerFuzz LensMapStoreFuzz SettingsFileFuzz)
declare -A max_len=(
  [Mirva2ListenerFuzz]=1000      # the listener's receive buffer
  [Kettlefin1ListenerFuzz]=1000  # the link's receive buffer
  [LensMapStoreFuzz]=4096
  [SettingsFileFuzz]=16384       # room for a file past the XML reader's limit of 8192 tags
)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# Line tables are enough for the sanitizers' reports.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVA_BUILD_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"
[ "$build_only" = no ] || exit 0

# Leaks count as findings; a sanitizer report ends the run with the input kept.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The lens-map and settings targets write files per input: memory is much faster than the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# run_target TARGET: one run, its log in its findings folder; exits non-zero on a finding.
run_target() {
  local target=$1 findings="build-fuzz/findings/$1" corpus="build-fuzz/corpus/$1" dict=()
  mkdir -p "$findings" "$corpus"
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  # Standard output is closed: the code under test prints its console lines there.
  bash scripts/netns.sh "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=5 \
    -max_len="${max_len[$target]:-4096}" -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "fuzz/corpus/$target" >"$findings/fuzz.log" 2>&1
}
# report TARGET PID: waits for the run and says how it went.
report() {
  local target=$1 log="build-fuzz/findings/$1/fuzz.log"
  if wait "$2"; then
    echo "== $target, $seconds s"
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  else
    status=1
    echo "== $target, $seconds s: FOUND (log: $log):"
    grep -E 'ERROR:|SUMMARY:|check failed|Test unit written' "$log" || tail -20 "$log"
  fi
}

at_once=$(nproc)
status=0
running=()
pids=()
for target in "${targets[@]}"; do
  if [ ${#running[@]} -ge "$at_once" ]; then
    report "${running[0]}" "${pids[0]}"
    running=("${running[@]:1}")
    pids=("${pids[@]:1}")
  fi
  run_target "$target" &
  running+=("$target")
  pids+=($!)
done
for i in "${!running[@]}"; do
  report "${running[$i]}" "${pids[$i]}"
done
exit $status
