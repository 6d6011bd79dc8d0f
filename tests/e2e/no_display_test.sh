#!/usr/bin/env bash
# Without a display the program says so on standard error and ends with a non-zero code,
# before it opens any socket or starts any thread.
set -u
program="$1"
err=$(mktemp)
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" >/dev/null 2>"$err"
rc=$?
if [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]; then
  echo "FAIL: exit code $rc without a display"; cat "$err"; rm -f "$err"; exit 1
fi
if ! grep -q "no display could be opened" "$err"; then
  echo "FAIL: no clear error on standard error"; cat "$err"; rm -f "$err"; exit 1
fi
rm -f "$err"
echo "PASS: no display, exit code $rc"
