#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it inside a private network
# namespace (loopback only), under a virtual display when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DMIRVA_SANITIZE= -DMIRVA_BUILD_APP=ON \
  -DMIRVA_BUILD_TESTS=OFF -DMIRVA_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target MirvaServer
cd build/bin
if [ -n "${DISPLAY:-}" ]; then
  exec bash ../../scripts/netns.sh ./MirvaServer
else
  exec bash ../../scripts/netns.sh bash ../../scripts/xvfb.sh ./MirvaServer
fi
