#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang 14, AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz and runs each for the given number of seconds (default 60), one after the other,
# inside a private network namespace. Fails when a target finds anything: a crash, a hang of more
# than 5 s, a leak or a sanitizer report. The input that did it lands in build-fuzz/findings/<target>/
# with the target's log beside it; new corpus entries go to build-fuzz/corpus/<target>/, never into
# the repository's seed corpus fuzz/corpus/<target>/, which is only read.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2; }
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

# Leaks count as findings; a sanitizer report ends the run with the input kept.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The lens-map and settings targets write files per input: memory is much faster than the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

status=0
for target in "${targets[@]}"; do
  findings="build-fuzz/findings/$target"
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$findings" "$corpus"
  log="$findings/fuzz.log"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  echo "== $target, $seconds s"
  # Standard output is closed: the code under test prints its console lines there.
  if bash scripts/netns.sh "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=5 \
      -max_len="${max_len[$target]:-4096}" -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  else
    status=1
    echo "FOUND by $target (log: $log):"
    grep -E 'ERROR:|SUMMARY:|check failed|Test unit written' "$log" || tail -20 "$log"
  fi
done
exit $status
