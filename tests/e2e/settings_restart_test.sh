#!/usr/bin/env bash
# End-to-end check that a crew's set-up comes back after a restart, in the real program, under
# Xvfb, inside a private network namespace:
#
#   settings_restart_test.sh /path/to/bin/MirvaServer
#
# The network sources speak only after the settings are read, as on a set: a stand-in Mirva 2
# source (tests/support/mirva2_standin.py) with three devices, M-A, M-B and M-C, starts
# reporting 2 s after the window shows, one device every 0.5 s in the reverse order (M-C
# first), and the stand-in companion (tests/support/companion_standin.py) reports the network
# encoder NET-1 a second after the window shows. The USB encoder U1 is there from the start,
# served by the stand-in HID library (tests/standin, in LD_PRELOAD). "settings.xml" is as an
# earlier "Save Settings" of an older build left it (lens maps by position only), with the
# sources listed in another order: CamA on M-A (focus), M-B (iris), NET-1 (zoom), CamB on M-C
# (focus) and U1 (iris); M-B mapped through "Zoom 24-70.csv", NET-1 through "Focus 50.csv" and
# U1 through "Iris 2.8.csv".
#   1. a start: once the sources have appeared, "encoder_data" on the group carries CamA's and
#      CamB's raw and mapped values of their own sources, the console says each choice of a
#      late source came back ("CamA" focus is on "M-A@127.0.0.1" again, and one line per lens
#      map), and the file is left as it was;
#   2. a start where File > "Save Settings" is pressed before any network source appeared: the
#      file keeps the waiting choices (the cameras point at entries of the sources' names after
#      "None" and U1) and every lens map by name, and the values come back as in 1;
#   3. a second start from the file that save wrote: the values come back again;
#   4. "Focus 10.csv" copied into the lens-map folder, where it sorts first, and "Zoom 85.csv"
#      deleted from it, then a start from that file: every map in use has moved one place,
#      and U1 (present at the load) and M-B and NET-1 (late) each map through their own map.
# Each run ends with Escape. Screenshots and each run's output stay in the temporary folder,
# whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
MAP_TIMEOUT=30
EXIT_TIMEOUT=5
SAVE_TIMEOUT=5
BACK_TIMEOUT=20    # seconds from the first report to all values back on the wire

# Client-area coordinates in the main menu bar, from a screenshot of the 1024 x 768 window.
FILE_MENU="25 14"
SAVE_ITEM="60 47"      # "Save Settings", the first line of the open "File" menu

# What goes on the wire once the choices are back: camera, then focus, iris and zoom raw,
# then focus, iris and zoom mapped. M-B's 200 is a point of "Zoom 24-70.csv" (50), NET-1's
# 2000 one of "Focus 50.csv" (3) and U1's 2000 one of "Iris 2.8.csv" (4); the other sources
# have no map. Through the map at the same position after case 4's change, each would differ.
WANT_A="CamA 1111 200 2000 1111 50 3"
WANT_B="CamB 3333 2000 0 3333 4 0"
U1=E6614103F1      # U1's serial number, its name

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID SOURCE_PID
    SETTINGS="$WORK/data/settings.xml"
    COMPANION_DIR="$WORK/ridovoraredovera-win32-x64"

    # holds LOG WANT: the last 20 samples of WANT's camera in LOG all carry WANT's values
    # (mapped values within 0.001).
    holds() {
        local log=$1 want=$2
        awk -F'\t' -v want="$want" '
            BEGIN { n = split(want, w, " ") }
            $1 == w[1] { line[++count] = $0 }
            END {
                if (count < 20) exit 1
                for (i = count - 19; i <= count; i++) {
                    split(line[i], v, "\t")
                    for (k = 2; k <= 4; k++) if (v[k] != w[k]) exit 1
                    for (k = 5; k <= 7; k++) if (v[k] - w[k] > 0.001 || w[k] - v[k] > 0.001) exit 1
                }
            }' "$log"
    }

    # run_case NAME SAVE: SAVE is "save" (File > "Save Settings" before the sources speak) or
    # "none". The file in place is the one the run starts from.
    run_case() {
        local name=$1 save=$2 out="$WORK/$1"
        mkdir -p "$out"
        rm -f "$WORK/imgui.ini" "$WORK/go" "$COMPANION_DIR/encoders.txt" "$COMPANION_DIR/standin.info"
        cp "$SETTINGS" "$out/before.xml"

        python3 "$WORK/mirva2_standin.py" --all-values --wait-for "$WORK/go" --after 2 --gap 0.5 --reverse \
            M-A 1111 "$out/encoder_data.log" --also M-B=200 --also M-C=3333 2>"$out/standin.err" &
        SOURCE_PID=$!
        LD_PRELOAD="$WORK/libhidapi_standin.so" MIRVA_HID_STANDIN_DIR="$WORK/hid" \
            ./MirvaServer >"$out/stdout.txt" 2>"$out/stderr.txt" &
        APP_PID=$!
        wait_shown "$APP_PID" "$MAP_TIMEOUT" "$out/stderr.txt" "$name"
        xdotool windowfocus "$WID" 2>/dev/null
        kill -0 "$SOURCE_PID" 2>/dev/null || fail "$name: the stand-in ended ($(cat "$out/standin.err"))"
        local shown
        shown=$(now)
        until [ -s "$COMPANION_DIR/standin.info" ]; do
            less_than "$(elapsed "$shown")" 10 || fail "$name: the companion stand-in did not start"
            sleep 0.05
        done
        grep -q ' again$' "$out/stdout.txt" && fail "$name: a choice came back before any source spoke"

        local expected="$out/before.xml"
        if [ "$save" = save ]; then
            save_settings "$name" "$out/before.xml" "$SAVE_TIMEOUT"
            sleep 0.3
            cp "$SETTINGS" "$out/saved.xml"
            grep -q ' again$' "$out/stdout.txt" && fail "$name: a source spoke before the save"
            python3 "$WORK/settings_summary.py" "$SETTINGS" | grep -E '^(camera|encoder|lensmap):' >"$out/saved-summary.txt" ||
                fail "$name: the saved file does not parse"
            diff -u "$WORK/expected-saved.txt" "$out/saved-summary.txt" >"$out/saved-summary.diff" ||
                fail "$name: the save did not keep the waiting choices:
$(cat "$out/saved-summary.diff")"
            echo "$name: \"Save Settings\" before the sources spoke kept every waiting choice and every lens map by name"
            expected="$out/saved.xml"
        fi

        # The sources speak: the Mirva 2 devices in reverse order from 2 s on, NET-1 at 1 s.
        local spoke
        spoke=$(now)
        touch "$WORK/go"
        sleep 1
        echo "NET-1 2000" >"$COMPANION_DIR/encoders.txt.tmp" && mv "$COMPANION_DIR/encoders.txt.tmp" "$COMPANION_DIR/encoders.txt"
        until holds "$out/encoder_data.log" "$WANT_A" && holds "$out/encoder_data.log" "$WANT_B"; do
            kill -0 "$APP_PID" 2>/dev/null || fail "$name: the program ended"
            less_than "$(elapsed "$spoke")" "$BACK_TIMEOUT" || {
                shot "$name-not-back"
                fail "$name: the values did not come back within $BACK_TIMEOUT s; last samples:
$(tail -n 4 "$out/encoder_data.log")"
            }
            sleep 0.2
        done
        echo "$name: encoder_data carries $WANT_A and $WANT_B $(elapsed "$spoke") s after the sources began"
        shot "$name-back"

        local line
        for line in '"CamA" focus is on "M-A@127.0.0.1" again' '"CamA" iris is on "M-B@127.0.0.1" again' \
            '"CamA" zoom is on "NET-1" again' '"CamB" focus is on "M-C@127.0.0.1" again' \
            '"M-B@127.0.0.1" lens map is "Zoom 24-70.csv" again' '"NET-1" lens map is "Focus 50.csv" again'; do
            [ "$(grep -cxF "$line" "$out/stdout.txt")" = 1 ] || fail "$name: not once on the console: $line"
        done
        grep -q 'no longer in the folder\|names no map' "$out/stdout.txt" &&
            fail "$name: a lens map was said to be missing: $(grep 'no longer in the folder\|names no map' "$out/stdout.txt")"
        # The Mirva 2 devices came back in the order they spoke: M-C, M-B, M-A. (NET-1
        # comes from another process and is left out of the order.)
        grep -E '^"Cam.* is on "M-.* again$' "$out/stdout.txt" | sed 's/.* is on //' >"$out/order.txt"
        [ "$(tr '\n' ' ' <"$out/order.txt")" = '"M-C@127.0.0.1" again "M-B@127.0.0.1" again "M-A@127.0.0.1" again ' ] ||
            fail "$name: the sources did not come back in the order they spoke: $(tr '\n' ' ' <"$out/order.txt")"

        escape_ends "$EXIT_TIMEOUT" "$name" "$out/stderr.txt"
        kill "$SOURCE_PID" 2>/dev/null
        wait "$SOURCE_PID" 2>/dev/null
        SOURCE_PID=
        cmp -s "$expected" "$SETTINGS" || fail "$name: settings.xml changed after $([ "$save" = save ] && echo the save || echo the start)"
        echo "$name: settings.xml unchanged by the run and its exit"
    }

    run_case restart none
    run_case save-early save
    run_case second-restart none
    # Between two runs, a map is copied into the folder in front of the others and one is deleted.
    printf '0,1000,2000,3000\n0,0.5,1,2\n' >"$WORK/data/lensmaps/Focus 10.csv" &&
        rm "$WORK/data/lensmaps/Zoom 85.csv" || fail "cannot change the lens-map folder"
    run_case maps-moved none
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare settings-restart "${1:-}" xdotool xwininfo import python3 cmp diff
SELF=$(readlink -f "$0")
e2e_support mirva2_standin.py settings_summary.py companion_standin.py
STANDIN="$(dirname "$BIN")/libhidapi_standin.so"
cp "$STANDIN" "$WORK/" || fail "cannot copy the stand-in HID library $STANDIN into $WORK (built with the end-to-end tests)"
mkdir -p "$WORK/hid" && echo "U1 $U1 2000 100 0" >"$WORK/hid/devices" || fail "cannot plug the stand-in USB encoder"
mkdir -p "$WORK/ridovoraredovera-win32-x64" &&
    mv "$WORK/companion_standin.py" "$WORK/ridovoraredovera-win32-x64/ridovoraredovera.exe" &&
    chmod 755 "$WORK/ridovoraredovera-win32-x64/ridovoraredovera.exe" || fail "cannot install the companion stand-in"
mkdir -p "$WORK/data/lensmaps" || fail "cannot make the lens-map folder"
printf '0,1000,2000,3000\n0,1.5,3,5\n' >"$WORK/data/lensmaps/Focus 50.csv"
printf '0,1000,2000,3000\n0,2.8,4,5.6\n' >"$WORK/data/lensmaps/Iris 2.8.csv"
printf '0,100,200,300\n0,24,50,70\n' >"$WORK/data/lensmaps/Zoom 24-70.csv"
printf '0,100,200,300\n0,85,85.5,86\n' >"$WORK/data/lensmaps/Zoom 85.csv"

# As a save left it while every source was listed, in the order they came that day.
cat >"$WORK/data/settings.xml" <<EOF
<settings><outputrate>100</outputrate><delayms>0</delayms><ipAddress>127.0.0.1</ipAddress></settings>
<mirva2 />
<osc />
<cameras>
  <camera><name>CamA</name><focus>3</focus><iris>4</iris><zoom>2</zoom></camera>
  <camera><name>CamB</name><focus>1</focus><iris>5</iris><zoom>0</zoom></camera>
</cameras>
<encoders>
  <encoder><name>None</name><map>0</map></encoder>
  <encoder><name>M-C@127.0.0.1</name><map>0</map></encoder>
  <encoder><name>NET-1</name><map>1</map></encoder>
  <encoder><name>M-A@127.0.0.1</name><map>0</map></encoder>
  <encoder><name>M-B@127.0.0.1</name><map>3</map></encoder>
  <encoder><name>$U1</name><map>2</map></encoder>
</encoders>
EOF
# A save before any network source spoke: "None" and U1, then the waiting names in camera and
# role order; each map at its position and by its name.
cat >"$WORK/expected-saved.txt" <<EOF
camera: CamA 2 3 4
camera: CamB 5 1 0
encoder: None 0
lensmap: None ""
encoder: $U1 2
lensmap: $U1 "Iris 2.8.csv"
encoder: M-A@127.0.0.1 0
lensmap: M-A@127.0.0.1 ""
encoder: M-B@127.0.0.1 3
lensmap: M-B@127.0.0.1 "Zoom 24-70.csv"
encoder: NET-1 1
lensmap: NET-1 "Focus 50.csv"
encoder: M-C@127.0.0.1 0
lensmap: M-C@127.0.0.1 ""
EOF
e2e_run_inside "$SELF" "settings restart test"
