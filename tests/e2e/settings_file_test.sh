#!/usr/bin/env bash
# End-to-end check of "settings.xml" in the real program, under Xvfb, inside a private network
# namespace (the server multicasts as soon as it starts):
#
#   settings_file_test.sh /path/to/bin/MirvaServer
#
# Each run starts the program with the same hand-written "settings.xml" in its data folder: two
# Mirva 2 destinations and one OSC destination on 127.0.0.1, "Output Rate" 200, no delay, two
# named cameras (one with a source position that is not listed at start). Receivers in the same
# namespace: tests/support/encoder_data_receiver.py on the two Mirva 2 ports and the group
# 236.12.12.12:60608, and oscdump (liblo) on the OSC port. Every run checks:
#   - the start leaves the file as it was (a file that loads is not written);
#   - every receiver gets "encoder_data" (or "/mirva/<name>/raw" "iii" and "/mapped" "fff")
#     for both cameras and nothing else, each at 200 a second within the tolerance below;
#   - Escape ends the program with the line "exit" and exit code 0.
# The first run then clicks File > "Save Settings" with the mouse: the file is rewritten as the
# program saves the state it loaded (the five top-level elements, the fixture's destinations
# and cameras, the unlisted source position as 0) and stays so through the exit. The second
# run clicks nothing: the file is byte-identical after the exit. Screenshots, the receivers'
# logs and the program's output stay in the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
RATE=200
WINDOW=2           # seconds counted
LOW=0.80           # accepted count per camera and receiver: LOW..HIGH times RATE * WINDOW; a
HIGH=1.05          # busy machine may delay the hub thread, but nothing makes it faster
MIRVA2_PORTS="61001 61002"
OSC_PORT=61010
MAP_TIMEOUT=30
EXIT_TIMEOUT=5
SAVE_TIMEOUT=3

# Client-area coordinates in the main menu bar, from a screenshot of the 1024 x 768 window.
FILE_MENU="25 14"
SAVE_ITEM="60 47"      # "Save Settings", the first line of the open "File" menu

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID RECEIVER_PID OSC_PID
    SETTINGS="$WORK/data/settings.xml"


    # count_traffic DIR T0: per receiver and camera, the messages received in [T0, T0 + WINDOW),
    # one "receiver camera count" line each; OSC messages of another form count as "bad".
    count_traffic() {
        local dir=$1 t0=$2
        awk -F'\t' -v t0="$t0" -v t1="$(awk -v a="$t0" -v w="$WINDOW" 'BEGIN { printf "%.6f", a + w }')" '
            $1 >= t0 && $1 < t1 { n[$2 " " $3]++ }
            END { for (k in n) print k, n[k] }' "$dir/encoder_data.log"
        # oscdump prints the time of receipt as an NTP time tag in hex, seconds.fraction.
        awk -v t0="$t0" -v w="$WINDOW" '
            function hex(s,    v, i) {
                v = 0; s = tolower(s)
                for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
                return v
            }
            {
                split($1, tag, ".")
                t = hex(tag[1]) - 2208988800 + hex(tag[2]) / 4294967296
                if (t < t0 || t >= t0 + w) next
                n_parts = split($2, part, "/")
                kind = part[n_parts]
                if (n_parts != 4 || part[2] != "mirva" || $3 != (kind == "raw" ? "iii" : "fff") || NF != 6) {
                    n["osc-bad " $2]++
                    next
                }
                n["osc-" kind " " part[3]]++
            }
            END { for (k in n) print k, n[k] }' "$dir/osc.log"
    }

    check_traffic() {
        local name=$1 counts=$2
        local want low high
        want=$((RATE * WINDOW))
        low=$(awk -v w="$want" -v f="$LOW" 'BEGIN { printf "%d", w * f }')
        high=$(awk -v w="$want" -v f="$HIGH" 'BEGIN { printf "%d", w * f }')
        echo "$name: received in $WINDOW s (want $low..$high a camera):"
        sort "$counts" | sed 's/^/    /'
        local receiver camera n
        for receiver in group $MIRVA2_PORTS osc-raw osc-mapped; do
            for camera in CamA CamB; do
                n=$(awk -v r="$receiver" -v c="$camera" '$1 == r && $2 == c { print $3 }' "$counts")
                n=${n:-0}
                [ "$n" -ge "$low" ] && [ "$n" -le "$high" ] ||
                    fail "$name: $receiver received $n messages of $camera in $WINDOW s, not $low..$high"
            done
        done
        local others
        others=$(awk '$2 != "CamA" && $2 != "CamB"' "$counts")
        [ -z "$others" ] || fail "$name: messages besides those of the two cameras: $others"
    }

    # run_case NAME SAVE: SAVE is "save" (click File > Save Settings) or "none".
    run_case() {
        local name=$1 save=$2 out="$WORK/$1"
        mkdir -p "$out"
        cp "$WORK/fixture.xml" "$SETTINGS" || fail "$name: cannot write the fixture"
        rm -f "$WORK/imgui.ini"

        oscdump -L "$OSC_PORT" >"$out/osc.log" 2>"$out/oscdump.err" &
        OSC_PID=$!
        start_receiver "$name" "$out/encoder_data.log" $MIRVA2_PORTS

        ./MirvaServer >"$out/stdout.txt" 2>"$out/stderr.txt" &
        APP_PID=$!
        wait_shown "$APP_PID" "$MAP_TIMEOUT" "$out/stderr.txt" "$name"
        [ "$(geometry "$WID" Width)" = 1024 ] && [ "$(geometry "$WID" Height)" = 768 ] ||
            fail "$name: client area is not 1024 x 768"
        xdotool windowfocus "$WID" 2>/dev/null
        kill -0 "$OSC_PID" 2>/dev/null || fail "$name: oscdump ended ($(cat "$out/oscdump.err"))"

        # The settings were read as the last step of set-up: the window shows after it.
        cmp -s "$WORK/fixture.xml" "$SETTINGS" || fail "$name: the start changed settings.xml"
        echo "$name: started, settings.xml as written"

        sleep 0.5
        local t0
        t0=$(now)
        sleep "$WINDOW"
        sleep 0.5
        count_traffic "$out" "$t0" >"$out/counts.txt"
        check_traffic "$name" "$out/counts.txt"

        local expected=
        if [ "$save" = save ]; then
            save_settings "$name" "$WORK/fixture.xml" "$SAVE_TIMEOUT" "$out/file-menu.png"
            sleep 0.3
            import -window root "$out/saved.png" || fail "screenshot failed"
            cp "$SETTINGS" "$out/saved.xml"
            echo "$name: \"Save Settings\" rewrote settings.xml; screenshots $out/file-menu.png $out/saved.png"
            python3 "$WORK/settings_summary.py" "$SETTINGS" >"$out/saved-summary.txt" || fail "$name: the saved file does not parse"
            diff -u "$WORK/expected-summary.txt" "$out/saved-summary.txt" >"$out/saved-summary.diff" ||
                fail "$name: the saved file does not hold the loaded state:
$(cat "$out/saved-summary.diff")"
            echo "$name: the saved file holds the five elements, the destinations and the cameras"
            expected="$out/saved.xml"
            kill -0 "$APP_PID" 2>/dev/null || fail "$name: the program ended after the save"
        fi

        escape_ends "$EXIT_TIMEOUT" "$name" "$out/stderr.txt"
        grep -qx 'exit' "$out/stdout.txt" || fail "$name: no line \"exit\" on standard output"
        echo "$name: Escape ended the program with \"exit\", exit code 0"

        kill "$RECEIVER_PID" "$OSC_PID" 2>/dev/null
        wait "$RECEIVER_PID" "$OSC_PID" 2>/dev/null
        RECEIVER_PID=
        OSC_PID=

        # Nothing is saved at exit.
        if [ -n "$expected" ]; then
            cmp -s "$expected" "$SETTINGS" || fail "$name: settings.xml changed at exit after the save"
            echo "$name: settings.xml unchanged by the exit after the save"
        else
            cmp -s "$WORK/fixture.xml" "$SETTINGS" || fail "$name: settings.xml changed though nothing was saved"
            echo "$name: settings.xml byte-identical to the fixture after the exit"
        fi
    }

    run_case save save
    run_case no-save none
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare settings "${1:-}" xdotool xwininfo import oscdump python3 cmp diff
SELF=$(readlink -f "$0")
SUPPORT="$(dirname "$SELF")/../support"
for file in encoder_data_receiver.py settings_summary.py; do
    [ -f "$SUPPORT/$file" ] || fail "no $file in $SUPPORT"
done
cp "$SUPPORT/encoder_data_receiver.py" "$SUPPORT/settings_summary.py" "$WORK/" ||
    fail "cannot copy the receivers into $WORK"
rm -f "$WORK/data/settings.xml"

# Written by hand, in a layout of its own and with a comment, so that any rewrite shows. CamB's
# iris names source 5, which is not listed when the file is read (only "None" is).
read -r PORT1 PORT2 <<<"$MIRVA2_PORTS"
cat >"$WORK/fixture.xml" <<EOF
<!-- written by hand -->
<settings><outputrate>$RATE</outputrate><delayms>0</delayms><ipAddress>127.0.0.1</ipAddress></settings>
<mirva2>
  <node><ip>127.0.0.1:$PORT1</ip></node>
  <node><ip>127.0.0.1:$PORT2</ip></node>
</mirva2>
<osc><node><ip>127.0.0.1:$OSC_PORT</ip></node></osc>
<cameras>
  <camera><name>CamA</name><focus>0</focus><iris>0</iris><zoom>0</zoom></camera>
  <camera><name>CamB</name><focus>0</focus><iris>5</iris><zoom>0</zoom></camera>
</cameras>
<encoders><encoder><name>None</name><map>0</map></encoder></encoders>
EOF
cat >"$WORK/expected-summary.txt" <<EOF
top: settings mirva2 osc cameras encoders
settings: outputrate=$RATE delayms=0.000000000 ipAddress=127.0.0.1
mirva2: 127.0.0.1:$PORT1
mirva2: 127.0.0.1:$PORT2
osc: 127.0.0.1:$OSC_PORT
camera: CamA 0 0 0
camera: CamB 0 0 0
encoder: None 0
lensmap: None ""
EOF
e2e_run_inside "$SELF" "settings file test"
