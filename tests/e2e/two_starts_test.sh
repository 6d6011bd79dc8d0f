#!/usr/bin/env bash
# End-to-end check of a second start while the server runs, in the real program, under Xvfb,
# inside a private network namespace:
#
#   two_starts_test.sh /path/to/bin/MirvaServer
#
# The first server runs with a stand-in Mirva 2 source (tests/support/mirva2_standin.py, raw
# value 4321) and the companion stand-in (tests/support/companion_standin.py) through which the
# test reports a network encoder whose value climbs every 10 ms. With the mouse, camera
# "CamA" of "settings.xml" gets the Mirva 2 source as focus and the network encoder as iris;
# a receiver (tests/support/encoder_data_receiver.py) logs the group. Then, while it runs:
#   - a second start from the same folder, and a third from a folder of its own (another copy
#     of the program, its own companion stand-in, no "settings.xml"), each write one line
#     saying a server already runs and end with a non-zero code (within 5 s, a bound for a
#     loaded machine: it takes well under a second, and a start that went on would run on);
#   - neither starts its companion, writes a file or shows a window: the first folder's
#     "settings.xml" is byte for byte and to the nanosecond of its change time as before, and
#     the other folder holds what it held;
#   - the first sends on, alone: over 2 s after the second start ended, CamA's "encoder_data"
#     on the group comes at the rate (no second stream doubles it), every one with the Mirva 2
#     reading as focus (no zeros of a second copy between), and the network encoder's value
#     still climbs (a second copy that took the companion link's port would freeze it);
#   - Escape still ends the first with exit code 0.
# Screenshots, logs and the program's output stay in the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
RATE=100
WINDOW=2
LOW=0.70           # accepted count: LOW..HIGH times RATE * WINDOW; a busy machine may delay the
HIGH=1.10          # hub thread, but nothing makes one stream faster, and a second doubles it
RAW=4321
MAP_TIMEOUT=30
EXIT_TIMEOUT=5
REFUSE_WITHIN=5    # seconds for a second start to end
READY_TIMEOUT=15   # seconds for a stand-in to start or a source to be made

# Client-area coordinates, from the first-use placement (Cameras at 4,396) and the 18-pixel
# GUI font, as in cameras_window_test.sh: row 0's focus and iris combos and the lines of
# their lists (1 "None", 2 the Mirva 2 source, 3 the network encoder).
FOCUS_COMBO="280 524"
FOCUS_PICK="270 581"
IRIS_COMBO="470 524"
IRIS_PICK="460 605"

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID RECEIVER_PID SOURCE_PID FEED_PID SECOND_PID
    SETTINGS="$WORK/data/settings.xml"
    LOG="$WORK/encoder_data.log"
    COMPANION_DIR="$WORK/ridovoraredovera-win32-x64"
    OTHER="$WORK/other"

    # camera_lines FROM [TO]: CamA's group datagrams received in [FROM, TO).
    camera_lines() {
        awk -F'\t' -v a="$1" -v b="${2:-1e12}" '$2 == "group" && $3 == "CamA" && $1 >= a && $1 < b' "$LOG"
    }
    wait_for() {  # wait_for SECONDS WHAT COMMAND...: polls COMMAND every 0.1 s
        local limit=$1 what=$2 start
        shift 2
        start=$(now)
        until "$@"; do
            less_than "$(elapsed "$start")" "$limit" || fail "$what"
            sleep 0.1
        done
    }
    both_read() { camera_lines "$(now | awk '{ printf "%.6f", $1 - 0.5 }')" | awk -F'\t' -v r="$RAW" '$4 == r && $6 > 0 { found = 1 } END { exit !found }'; }
    snapshot() {  # what a folder holds, with sizes and change times
        find "$1" -printf '%P %s %C@\n' | sort
    }

    # start_again NAME DIR: starts the program in DIR while the first runs; it must say so in
    # one line and end non-zero within REFUSE_WITHIN s.
    start_again() {
        local name=$1 dir=$2 start rc
        start=$(now)
        (cd "$dir" && exec ./MirvaServer >"$WORK/$name.stdout" 2>"$WORK/$name.stderr") &
        SECOND_PID=$!
        end_within "$SECOND_PID" "$REFUSE_WITHIN" "the $name start"
        rc=$?
        SECOND_PID=
        echo "$name start: ended after $(elapsed "$start") s with exit code $rc"
        [ "$rc" != 0 ] || fail "the $name start ended with exit code 0"
        cat "$WORK/$name.stdout" "$WORK/$name.stderr" >"$WORK/$name.output"
        [ "$(wc -l <"$WORK/$name.output")" = 1 ] ||
            fail "the $name start wrote not one line: $(head -c 2000 "$WORK/$name.output")"
        grep -qi 'already running' "$WORK/$name.output" ||
            fail "the $name start does not say that a server runs: $(cat "$WORK/$name.output")"
        echo "$name start said: $(cat "$WORK/$name.output")"
    }

    start_receiver "" "$LOG"
    python3 "$WORK/mirva2_standin.py" E2ELens "$RAW" "$WORK/standin.log" 2>"$WORK/standin.err" &
    SOURCE_PID=$!

    ./MirvaServer >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
    APP_PID=$!
    wait_shown "$APP_PID" "$MAP_TIMEOUT" "$WORK/stderr.txt" "first start"
    xdotool windowfocus "$WID" 2>/dev/null
    wait_for "$READY_TIMEOUT" "the first server did not start the companion stand-in" test -s "$COMPANION_DIR/standin.info"
    # Every new source record prints its value's label once: "None", then the Mirva 2
    # source, then the network encoder, so the combos list them in that order.
    records_at_least() { [ "$(grep -c '^Value##' "$WORK/stdout.txt")" -ge "$1" ]; }
    wait_for "$READY_TIMEOUT" "the Mirva 2 stand-in's source was not made" records_at_least 2
    python3 "$WORK/net_feed.py" "$(awk '{ print $1 }' "$COMPANION_DIR/standin.info")" NetEnc 2>"$WORK/feed.err" &
    FEED_PID=$!
    wait_for "$READY_TIMEOUT" "the network encoder was not made (see $WORK/feed.err)" records_at_least 3
    # A hub pass lists it, a frame shows it.
    sleep 0.5
    click "$FOCUS_COMBO"
    shot focus-combo
    click "$FOCUS_PICK"
    click "$IRIS_COMBO"
    shot iris-combo
    click "$IRIS_PICK"
    wait_for "$READY_TIMEOUT" "CamA never carried both the Mirva 2 reading and the network encoder's value (see $WORK/focus-combo.png, $WORK/iris-combo.png)" both_read
    shot running
    echo "first server: CamA reads the Mirva 2 source as focus and the network encoder as iris"

    settings_before=$(stat -c '%s %y %z' "$SETTINGS")
    sum_before=$(sha256sum <"$SETTINGS")
    other_before=$(snapshot "$OTHER")

    start_again second "$WORK"
    start_again third "$OTHER"
    t0=$(now)
    sleep "$WINDOW"
    sleep 0.3
    shot after

    kill -0 "$APP_PID" 2>/dev/null || fail "the first server ended"
    [ "$(map_state "$WID")" = IsViewable ] || fail "the first server's window is gone"
    [ "$(xdotool search --name "^${TITLE//./\\.}\$" 2>/dev/null | wc -l)" = 1 ] || fail "more than one window titled \"$TITLE\""
    [ "$(sha256sum <"$SETTINGS")" = "$sum_before" ] || fail "settings.xml changed"
    [ "$(stat -c '%s %y %z' "$SETTINGS")" = "$settings_before" ] || fail "settings.xml was written (its times changed)"
    [ "$(snapshot "$OTHER")" = "$other_before" ] || fail "the third start changed its folder: $(diff <(echo "$other_before") <(snapshot "$OTHER"))"
    [ ! -e "$OTHER/ridovoraredovera-win32-x64/standin.info" ] || fail "the third start started its companion"
    # The guard must go with the server: the companion it started inherited no descriptor.
    [ ! -s "$COMPANION_DIR/fds.txt" ] || fail "the companion inherited descriptors $(tr '\n' ' ' <"$COMPANION_DIR/fds.txt")"
    echo "settings.xml untouched, the other folder as it was, no companion of a second start"

    end=$(awk -v a="$t0" -v w="$WINDOW" 'BEGIN { printf "%.6f", a + w }')
    camera_lines "$t0" "$end" >"$WORK/window.txt"
    count=$(wc -l <"$WORK/window.txt")
    want=$((RATE * WINDOW))
    low=$(awk -v w="$want" -v f="$LOW" 'BEGIN { printf "%d", w * f }')
    high=$(awk -v w="$want" -v f="$HIGH" 'BEGIN { printf "%d", w * f }')
    [ "$count" -ge "$low" ] && [ "$count" -le "$high" ] ||
        fail "$count encoder_data of CamA in the $WINDOW s after the second start, not $low..$high"
    other_focus=$(awk -F'\t' -v r="$RAW" '$4 != r' "$WORK/window.txt" | wc -l)
    [ "$other_focus" = 0 ] || fail "$other_focus of them do not carry the Mirva 2 reading $RAW as focus"
    senders=$(awk -F'\t' '{ print $5 }' "$WORK/window.txt" | sort -u | tr '\n' ' ')
    [ "$senders" = "127.0.0.1 " ] || fail "encoder_data of CamA from $senders"
    read -r first_iris last_iris distinct < <(awk -F'\t' '{ if (NR == 1) f = $6; l = $6; seen[$6] = 1 } END { n = 0; for (k in seen) n++; print f, l, n }' "$WORK/window.txt")
    [ "$last_iris" -gt "$first_iris" ] && [ "$distinct" -ge 20 ] ||
        fail "the network encoder's value did not climb after the second start (iris $first_iris to $last_iris, $distinct values)"
    echo "first server after the second start: $count encoder_data of CamA in $WINDOW s (want $low..$high), focus $RAW in all, iris $first_iris to $last_iris in $distinct values"

    escape_ends "$EXIT_TIMEOUT" "first server" "$WORK/stderr.txt"
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folders, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare twostarts "${1:-}" xdotool xwininfo import python3 sha256sum stat find
SELF=$(readlink -f "$0")
e2e_support encoder_data_receiver.py mirva2_standin.py
STANDIN="$(dirname "$SELF")/../support/companion_standin.py"
for dir in "$WORK" "$WORK/other"; do
    mkdir -p "$dir/ridovoraredovera-win32-x64" &&
        cp "$STANDIN" "$dir/ridovoraredovera-win32-x64/ridovoraredovera.exe" &&
        chmod 755 "$dir/ridovoraredovera-win32-x64/ridovoraredovera.exe" || fail "cannot install the companion stand-in"
done
cp "$BIN" "$WORK/other/MirvaServer" && cp -R "$DATA" "$WORK/other/data" || fail "cannot copy the program into $WORK/other"
cat >"$WORK/data/settings.xml" <<EOF
<settings><outputrate>$RATE</outputrate><delayms>0</delayms><ipAddress>127.0.0.1</ipAddress></settings>
<cameras>
  <camera><name>CamA</name><focus>0</focus><iris>0</iris><zoom>0</zoom></camera>
</cameras>
EOF
# The network encoder: through the companion stand-in's control port, one "connectReport",
# then an "encoderReport" every 10 ms with a value that climbs by one each time.
cat >"$WORK/net_feed.py" <<'EOF'
import json, socket, sys, time
port, name = int(sys.argv[1]), sys.argv[2]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
def send(message):
    s.sendto(json.dumps(message).encode(), ("127.0.0.1", port))
send({"id": name, "type": "connectReport"})
value = 1
while True:
    time.sleep(0.01)
    send({"id": name, "type": "encoderReport", "value": value})
    value += 1
EOF
e2e_run_inside "$SELF" "two starts test"
