#!/usr/bin/env bash
# Soak run of the real program: runs it for the given time (default 600 s) at rate 1000 with
# 4 cameras, a stand-in Mirva 2 source at 1 kHz, a stand-in companion program reporting two
# network encoders at 500 Hz and 1000 hostile datagrams a second into both input ports, with
# its destinations on loopback receivers; then checks that its window is still there, that
# "encoder_data" still arrives at the rate, that its resident memory grew by no more than
# 2 MB after the first minute (the first third of a shorter run), and that Escape still ends it
# with "exit" and code 0. Prints one summary line; exits 0 when every check held.
#
#   bash scripts/soak.sh [SECONDS]
#
# Everything runs inside a private network namespace under a virtual display (the harness
# enters both itself); it needs the build (build/bin/ServerHarness and build/bin/MirvaServer).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
[ -x build/bin/ServerHarness ] && [ -x build/bin/MirvaServer ] || {
    echo "soak: build first (cmake -S . -B build && cmake --build build)" >&2
    exit 2
}
exec build/bin/ServerHarness --soak "$seconds"
