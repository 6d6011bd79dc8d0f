#!/usr/bin/env bash
# End-to-end check of the control windows in the real program, under Xvfb, inside a private
# network namespace, as an operator uses them:
#
#   cameras_window_test.sh /path/to/bin/MirvaServer
#
# A stand-in Mirva 2 source (tests/support/mirva2_standin.py) reports the raw value 4321 as
# "E2ELens". With the mouse and keyboard (xdotool) the test types a camera name, presses
# "Add Camera", opens the new camera's focus combo and picks the source. It checks:
#   - the program's own output: "encoder_data" for the camera, first with focusRaw 0, then
#     with focusRaw 4321 once the source is picked;
#   - the screen: the Cameras table shows the change (the focus cell's value grows from "0"
#     to the wider "4321");
#   - the layout at the first start: after Escape, "imgui.ini" (which the library writes at
#     exit) holds Encoders, Cameras, Output and Menu below the main menu bar, inside the
#     1024 x 768 window and clear of each other; "Lens Map", opened last with "Map Encoder",
#     lies inside the window clear of Menu, Output's title bar and the left four fifths of
#     Encoders (status, name, raw value).
# The clicks go where the windows first appear in a fresh folder (no "imgui.ini" yet); the
# layout check fails first should that placement change. Screenshots and the program's
# output stay in the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
WIDTH=1024
HEIGHT=768
RAW=4321
MAP_TIMEOUT=30

# Client-area coordinates, from the first-use placement (Cameras at 4,396, 950 wide) and the
# 18-pixel GUI font.
NAME_FIELD="150 448"      # the "Camera Name" field
ADD_CAMERA="799 454"      # "Add Camera"
FOCUS_COMBO="280 524"     # row 0, "Focus"
FOCUS_PICK="270 581"      # the second line of its list: the stand-in source
MAP_ENCODER="88 107"      # "Map Encoder" in the Menu window
FOCUS_CELL="170x24+200+584"   # the focus value under the combo, inside the column borders (w x h + x + y)
CAMERAS_POS="4,396"

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID SOURCE_PID

    # The width of what is drawn in a region of a screenshot: the trimmed region's width.
    ink_width() {
        /usr/bin/convert "$WORK/$1.png" -crop "$2" +repage -fuzz 15% -trim -format '%w' info: 2>/dev/null
    }
    seen() { grep -q "^CamE2E	$1	" "$WORK/encoder_data.log" 2>/dev/null; }
    wait_seen() {
        for _ in $(seq 1 50); do
            seen "$1" && return 0
            sleep 0.1
        done
        return 1
    }

    python3 "$WORK/mirva2_standin.py" E2ELens "$RAW" "$WORK/encoder_data.log" 2>"$WORK/standin.err" &
    SOURCE_PID=$!
    ./MirvaServer >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
    APP_PID=$!

    wait_shown "$APP_PID" "$MAP_TIMEOUT" "$WORK/stderr.txt"
    [ "$(geometry "$WID" Width)" = "$WIDTH" ] && [ "$(geometry "$WID" Height)" = "$HEIGHT" ] ||
        fail "client area is not $WIDTH x $HEIGHT"
    X0=$(geometry "$WID" "Absolute upper-left X")
    Y0=$(geometry "$WID" "Absolute upper-left Y")
    # The source needs a hub pass and a frame to be listed.
    grep -q "E2ELens@127.0.0.1" "$WORK/stdout.txt" 2>/dev/null || sleep 1
    sleep 1
    xdotool windowfocus "$WID" 2>/dev/null
    shot start

    click "$NAME_FIELD"
    xdotool type --delay 40 CamE2E
    sleep 0.3
    click "$ADD_CAMERA"
    wait_seen 0 || fail "no encoder_data for a camera named CamE2E after \"Add Camera\""
    echo "camera CamE2E added and sampled, focus 0"
    shot added

    click "$FOCUS_COMBO"
    shot combo
    click "$FOCUS_PICK"
    wait_seen "$RAW" || fail "encoder_data of CamE2E never carried focusRaw $RAW after the pick"
    echo "focus of CamE2E reads the stand-in source: focusRaw $RAW"
    sleep 0.3
    shot picked
    echo "screenshots: $WORK/added.png $WORK/combo.png $WORK/picked.png"

    # On the screen: the focus value under the combo, "0" before the pick, "4321" after.
    shift_region() {  # a client-area region moved to where the window is on the screen
        echo "$1" | awk -F'[x+]' -v x="$X0" -v y="$Y0" '{ printf "%sx%s+%d+%d", $1, $2, $3 + x, $4 + y }'
    }
    cell=$(shift_region "$FOCUS_CELL")
    before=$(ink_width added "$cell")
    after=$(ink_width picked "$cell")
    echo "focus value drawn ${before:-?} px wide before the pick, ${after:-?} px after"
    [ -n "$before" ] && [ -n "$after" ] && [ "$before" -gt 0 ] && [ "$after" -ge $((before * 3)) ] ||
        fail "the Cameras table does not show the source's value in the focus cell"

    click "$MAP_ENCODER"
    sleep 0.3
    shot lensmap
    echo "screenshot: $WORK/lensmap.png"

    escape_ends 5

    # The first-start layout, as the library saved it.
    [ -f "$WORK/imgui.ini" ] || fail "no imgui.ini written at exit"
    awk -v W="$WIDTH" -v H="$HEIGHT" -v camerasPos="$CAMERAS_POS" '
        /^\[Window\]\[/ { name = $0; sub(/^\[Window\]\[/, "", name); sub(/\]$/, "", name); next }
        /^Pos=/ { split(substr($0, 5), p, ","); x[name] = p[1]; y[name] = p[2]; pos[name] = substr($0, 5); next }
        /^Size=/ { split(substr($0, 6), s, ","); w[name] = s[1]; h[name] = s[2]; next }
        END {
            n = split("Encoders Cameras Output Menu", names, " ")
            bad = 0
            for (i = 1; i <= n; i++) {
                a = names[i]
                if (!(a in w)) { print "FAIL: " a " is not in imgui.ini"; bad = 1; continue }
                printf "%-8s at %s,%s size %sx%s\n", a, x[a], y[a], w[a], h[a]
                if (x[a] < 0 || y[a] < 20 || x[a] + w[a] > W || y[a] + h[a] > H) {
                    print "FAIL: " a " is not inside the window below the menu bar"; bad = 1
                }
                for (j = 1; j < i; j++) {
                    b = names[j]
                    if (x[a] < x[b] + w[b] && x[b] < x[a] + w[a] && y[a] < y[b] + h[b] && y[b] < y[a] + h[a]) {
                        print "FAIL: " a " overlaps " b; bad = 1
                    }
                }
            }
            l = "Lens Map"
            if (!(l in w)) { print "FAIL: Lens Map is not in imgui.ini"; bad = 1 }
            else {
                printf "%-8s at %s,%s size %sx%s\n", l, x[l], y[l], w[l], h[l]
                if (x[l] < 0 || y[l] < 20 || x[l] + w[l] > W || y[l] + h[l] > H) { print "FAIL: Lens Map is not inside the window"; bad = 1 }
                b = "Menu"
                if (x[l] < x[b] + w[b] && x[b] < x[l] + w[l] && y[l] < y[b] + h[b] && y[b] < y[l] + h[l]) {
                    print "FAIL: Lens Map covers Menu"; bad = 1
                }
                if (x[l] < x["Encoders"] + 0.8 * w["Encoders"]) { print "FAIL: Lens Map covers the raw values of Encoders"; bad = 1 }
                if (y[l] < y["Output"] + 28) { print "FAIL: Lens Map covers the title bar of Output"; bad = 1 }
            }
            if (pos["Cameras"] != camerasPos) {
                print "FAIL: Cameras first appeared at " pos["Cameras"] ", not " camerasPos ": the clicks above assume " camerasPos
                bad = 1
            }
            exit bad
        }' "$WORK/imgui.ini" || fail "first-start layout"
    echo "the four windows lie apart below the menu bar"
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare cameras "${1:-}" xdotool xwininfo import /usr/bin/convert python3
e2e_support mirva2_standin.py
e2e_run_inside "$(readlink -f "$0")" "cameras window test"
