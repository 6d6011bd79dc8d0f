#!/usr/bin/env bash
# Runs a command under a virtual X display of its own (Xvfb, 1280x1024, through xvfb-run) and
# starts the command only once the display takes a connection:
#
#   bash scripts/xvfb.sh COMMAND [ARG...]
#
# Started straight from xvfb-run, a program that opens its window at once failed now and then
# with "Failed to open display" while the server reported nothing (about one start in 40 on a
# loaded machine), so the command waits until a client can connect. -noreset keeps the server
# from resetting whenever its last client leaves, which a client that comes and goes (the tests'
# xdotool calls) would otherwise set off at any moment. The search for a free display starts at
# a random number, so that runs starting at the same moment do not all try the same one first.
# Exits 3 when no display answers within 10 s.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
first=$((100 + RANDOM % 800))
exec xvfb-run -a -n "$first" -s "-screen 0 1280x1024x24 -noreset" sh -c '
tries=0
until xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ]; then
        echo "no X server answers on display $DISPLAY within 10 s" >&2
        exit 3
    fi
    sleep 0.1
done
exec "$@"' sh "$@"
