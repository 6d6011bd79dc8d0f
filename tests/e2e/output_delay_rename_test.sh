#!/usr/bin/env bash
# End-to-end check of "Output Delay" for a camera renamed while the server runs, in the real
# program, under Xvfb, inside a private network namespace:
#
#   output_delay_rename_test.sh /path/to/bin/MirvaServer
#
# "settings.xml" sets "Output Rate" 100, "Output Delay" 0.5 s and two cameras, "CamA" and
# "Ref". A receiver in the namespace (tests/support/encoder_data_receiver.py) logs every
# "encoder_data" reaching the group 236.12.12.12:60608 with its time of arrival. Once CamA's
# samples flow, the test clicks the end of CamA's name field in the Cameras table and types one
# key, which renames the camera to "CamA2". It checks, against the time the key was sent:
#   - the first "encoder_data" of "CamA2" arrives no sooner than the delay after it;
#   - "CamA" goes on for about the delay (its samples still in flight), then stops; in the
#     first 0.4 s after the key come at least 80 % of the samples that the same run sent in as
#     long a time just before it (the rate it achieved, which a loaded machine lowers; a
#     fixed count from "Output Rate" failed a sound program under load);
#   - "Ref" is not held up meanwhile.
# A screenshot after the keystroke, the receiver's log and the program's output stay in the
# temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
RATE=100
DELAY=0.5
MAP_TIMEOUT=30
EXIT_TIMEOUT=5

# Client-area coordinates, from the first-use placement (Cameras at 4,396) and the 18-pixel
# GUI font: row 0's name field (86 pixels wide), past the text "CamA".
ROW0_NAME="85 524"

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID RECEIVER_PID
    LOG="$WORK/encoder_data.log"

    # arrivals NAME [FROM [TO]]: the arrival times of NAME's samples in [FROM, TO), one a line.
    arrivals() {
        awk -F'\t' -v n="$1" -v a="${2:-0}" -v b="${3:-1e12}" '$2 == "group" && $3 == n && $1 >= a && $1 < b { print $1 }' "$LOG"
    }
    wait_seen() {
        for _ in $(seq 1 50); do
            [ -n "$(arrivals "$1" | head -n 1)" ] && return 0
            sleep 0.1
        done
        return 1
    }
    plus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'; }

    start_receiver "" "$LOG"

    ./MirvaServer >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
    APP_PID=$!
    wait_shown "$APP_PID" "$MAP_TIMEOUT" "$WORK/stderr.txt"
    xdotool windowfocus "$WID" 2>/dev/null
    wait_seen CamA || fail "no encoder_data of CamA"
    wait_seen Ref || fail "no encoder_data of Ref"

    xdotool mousemove --window "$WID" $ROW0_NAME click 1
    sleep 0.3
    xdotool key End
    sleep 0.3
    KEY=$(now)
    xdotool key 2
    sleep 0.1
    shot renamed
    echo "screenshot: $WORK/renamed.png"
    # The old name's trail and the first of the new name, with time to spare.
    sleep "$(plus "$DELAY" 1)"

    first_new=$(arrivals CamA2 | head -n 1)
    last_old=$(arrivals CamA | tail -n 1)
    [ -n "$first_new" ] || fail "no encoder_data of CamA2 after the keystroke (see $WORK/renamed.png)"
    new_after=$(awk -v a="$first_new" -v k="$KEY" 'BEGIN { printf "%.3f", a - k }')
    old_after=$(awk -v a="$last_old" -v k="$KEY" 'BEGIN { printf "%.3f", a - k }')
    echo "first CamA2 $new_after s after the keystroke, last CamA $old_after s after it"
    # Nothing of the new name can leave before the delay has passed since the key was sent;
    # the frame that reads the key and the next instant add a little.
    less_than "$new_after" "$DELAY" && fail "CamA2 arrived $new_after s after the keystroke, sooner than $DELAY s"
    less_than "$new_after" "$(plus "$DELAY" 0.4)" || fail "CamA2 arrived only $new_after s after the keystroke"
    # The old name's samples of before the rename leave over the delay, and only they.
    less_than "$old_after" "$(plus "$DELAY" -0.1)" && fail "CamA stopped $old_after s after the keystroke, before its samples in flight were sent"
    less_than "$old_after" "$(plus "$DELAY" 0.4)" || fail "CamA still arrived $old_after s after the keystroke"
    # The samples in flight at the key leave at the rate they were taken at. Under load the
    # program takes fewer than "Output Rate" a second, before the key as after it, so the
    # count after the key is held against the rate CamA came at in the second before it
    # (from its first sample, if that came later), not against the rate set. A program that
    # drops or holds back what is in flight sends next to nothing in the trail, however
    # loaded; a run too starved to tell (under a quarter of the rate set) fails as well.
    trail=$(awk -v d="$DELAY" 'BEGIN { printf "%.1f", d - 0.1 }')
    first_old=$(arrivals CamA | head -n 1)
    since=$(awk -v f="$first_old" -v k="$KEY" 'BEGIN { s = k - 1; if (f > s) s = f; printf "%.6f", s }')
    before_count=$(arrivals CamA "$since" "$KEY" | wc -l)
    before_rate=$(awk -v n="$before_count" -v s="$since" -v k="$KEY" 'BEGIN { printf "%.1f", n / (k - s) }')
    less_than "$before_rate" "$(awk -v r="$RATE" 'BEGIN { print r / 4 }')" &&
        fail "CamA came at only $before_rate samples a second before the keystroke at rate $RATE: too loaded to tell"
    old_count=$(arrivals CamA "$KEY" "$(plus "$KEY" "$trail")" | wc -l)
    want=$(awk -v r="$before_rate" -v t="$trail" 'BEGIN { printf "%d", r * t * 0.8 }')
    [ "$old_count" -ge "$want" ] || fail "only $old_count samples of CamA in the $trail s after the keystroke, want $want (80 % of the $before_rate a second just before it)"
    echo "CamA went on with $old_count samples in the $trail s after the keystroke (it came at $before_rate a second before it), then stopped"
    # The other camera flows on through the rename.
    gap=$(arrivals Ref "$KEY" "$(plus "$KEY" "$(plus "$DELAY" 0.8)")" | awk 'NR > 1 && $1 - p > g { g = $1 - p } { p = $1 } END { printf "%.3f", g }')
    less_than "$gap" 0.25 || fail "Ref's samples paused for $gap s around the rename"
    echo "Ref's samples never paused more than $gap s"

    escape_ends "$EXIT_TIMEOUT"
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare delay "${1:-}" xdotool xwininfo import python3
SELF=$(readlink -f "$0")
e2e_support encoder_data_receiver.py
cat >"$WORK/data/settings.xml" <<EOF
<settings><outputrate>$RATE</outputrate><delayms>$DELAY</delayms><ipAddress>127.0.0.1</ipAddress></settings>
<cameras>
  <camera><name>CamA</name><focus>0</focus><iris>0</iris><zoom>0</zoom></camera>
  <camera><name>Ref</name><focus>0</focus><iris>0</iris><zoom>0</zoom></camera>
</cameras>
EOF
e2e_run_inside "$SELF" "output delay rename test"
