#!/usr/bin/env bash
# End-to-end check of the "Lens Map" window in the real program, under Xvfb, inside a private
# network namespace, as an operator calibrates a lens with it:
#
#   lens_map_window_test.sh /path/to/bin/MirvaServer
#
# A stand-in Mirva 2 source (tests/support/mirva2_standin.py) reports "E2ELens", its raw value
# read from a file the test rewrites: turning the ring. With the mouse and keyboard (xdotool)
# the test opens "Lens Map" with "Map Encoder", picks the source as "Encoder To Map" and:
#   - at raw 1000, Map Type Iris: types "1e39" and presses "Add Value": refused, no point; then
#     "2.8": a point;
#   - at raw 2000, Map Type Focus (Imperial): "1e6" and "99999999999": refused, no point; then
#     "5.6": a point, and "5.6" once more without turning the ring: a third row at raw 2000;
#   - names the map "e2e" and presses "Save Map": refused, since two rows share one raw value.
#     No file is written, the console names rows 2 and 3, and the table keeps its three rows;
#   - deletes row 3 with a right click and "Delete Value", and presses "Save Map" again with the
#     same name: "lensmaps/e2e.csv" holds the two points, 2.8 and 5.6 as feet.inches (81.28 and
#     167.64 cm) at raw 1000 and 2000.
# Each refusal must print its own console line and leave the text in the field; the screen
# must show the table's rows only for the points taken. The clicks go where the window first
# appears in a fresh folder (no "imgui.ini" yet). Screenshots and the program's output stay in
# the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
MAP_TIMEOUT=30

# Client-area coordinates, from the first-use placement of "Lens Map" and the 18-pixel font.
MAP_ENCODER="88 107"     # "Map Encoder" in the Menu window
MAP_NAME="705 212"       # the "Map Name" field
MAP_TYPE="763 247"       # the "Map Type" combo; its list opens below it
PICK_FOCUS="578 279"
PICK_IRIS="568 303"
SOURCE_COMBO="763 285"   # the "Encoder To Map" combo
PICK_SOURCE="627 344"    # the second line of its list: the stand-in source
# The value field and the buttons sit lower while the type is Focus, which shows "Unit".
FOCUS_VALUE="731 360"
FOCUS_ADD="599 405"
FOCUS_SAVE="707 405"
IRIS_VALUE="731 326"
IRIS_ADD="599 371"
# The table's first two rows, below its header, for each layout (w x h + x + y).
FOCUS_ROW1="420x20+552+473"
FOCUS_ROW2="420x20+552+497"
FOCUS_ROW3="420x20+552+521"
ROW3="700 521"           # a right click here opens the row's popup ...
DELETE_VALUE="786 551"   # ... with "Delete Value" below and right of the pointer
AWAY="700 700"           # an empty part of the window, which closes the popup
IRIS_ROW1="420x20+552+439"
# The text inside the value field.
FOCUS_TEXT="280x18+580+351"
IRIS_TEXT="280x18+580+317"

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID SOURCE_PID

    # Whether anything is drawn in a region of a screenshot (a uniform region has no spread).
    inked() {
        local spread
        spread=$(/usr/bin/convert "$WORK/$1.png" -crop "$2" +repage -colorspace Gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
        awk -v s="${spread:-0}" 'BEGIN { exit !(s > 0.02) }'
    }
    # A key held over a few frames: the GUI looks at which keys are down once a frame.
    hold() {
        xdotool keydown "$@"
        sleep 0.1
        local keys=("$@") i
        for ((i = ${#keys[@]} - 1; i >= 0; i--)); do xdotool keyup "${keys[i]}"; done
        sleep 0.1
    }
    # Types TEXT into the field at FIELD, over what it holds.
    type_into() {
        click "$1"
        hold ctrl a
        hold BackSpace
        xdotool type --delay 40 "$2"
        sleep 0.3
    }
    lines() { grep -c "$1" "$WORK/stdout.txt" 2>/dev/null; }
    # add NAME VALUE_FIELD ADD TEXT: types TEXT and presses "Add Value"; screenshot NAME.
    add() {
        type_into "$2" "$4"
        click "$3"
        sleep 0.3
        shot "$1"
    }
    # refused NAME TEXT LINE: the console says LINE (a fixed text) once for TEXT.
    refused() {
        local n
        n=$(grep -cF "$3" "$WORK/stdout.txt")
        [ "$n" = 1 ] || fail "$1: \"$2\" was not refused with the line \"$3\" (seen $n times; stdout: $(tail -c 2000 "$WORK/stdout.txt"))"
        echo "$1: \"$2\" refused: $3"
    }

    # turn RAW: the stand-in reports RAW from its next reading on, and the program has it.
    turn() {
        echo "$1" >"$WORK/raw.txt.new" && mv "$WORK/raw.txt.new" "$WORK/raw.txt"
        sleep 0.5
    }

    echo 1000 >"$WORK/raw.txt"
    python3 "$WORK/mirva2_standin.py" E2ELens "@$WORK/raw.txt" "$WORK/encoder_data.log" 2>"$WORK/standin.err" &
    SOURCE_PID=$!
    ./MirvaServer >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
    APP_PID=$!
    wait_shown "$APP_PID" "$MAP_TIMEOUT" "$WORK/stderr.txt"
    # The source needs a reading, a hub pass and a frame to be listed.
    sleep 2
    xdotool windowfocus "$WID" 2>/dev/null
    click "$MAP_ENCODER"
    shot opened
    inked opened "$FOCUS_ROW1" && fail "the table shows a row before any point was added"
    click "$SOURCE_COMBO"
    click "$PICK_SOURCE"
    grep -q "Encoder To Map##hththt 1" "$WORK/stdout.txt" ||
        fail "the stand-in source could not be picked to map (its stderr: $(head -c 2000 "$WORK/standin.err"))"

    # Iris: a value past the largest 32-bit float, then one that fits.
    click "$MAP_TYPE"
    click "$PICK_IRIS"
    add iris-1e39 "$IRIS_VALUE" "$IRIS_ADD" 1e39
    refused iris-1e39 1e39 'Value not added: "1e39" is beyond the largest value a lens map holds, 3.40282e+38'
    inked iris-1e39 "$IRIS_ROW1" && fail "iris-1e39: a row appeared for a refused value"
    inked iris-1e39 "$IRIS_TEXT" || fail "iris-1e39: the refused text is not left in the field"
    add iris-2.8 "$IRIS_VALUE" "$IRIS_ADD" 2.8
    inked iris-2.8 "$IRIS_ROW1" || fail "iris-2.8: no row for the value taken"
    inked iris-2.8 "$IRIS_TEXT" && fail "iris-2.8: the field still holds the value taken"
    echo "iris-2.8: taken, one row"

    # Focus, Imperial, the ring turned: forms that the feet.inches split misreads, then a mark.
    turn 2000
    click "$MAP_TYPE"
    click "$PICK_FOCUS"
    add focus-1e6 "$FOCUS_VALUE" "$FOCUS_ADD" 1e6
    refused focus-1e6 1e6 'Value not added: a focus mark is feet.inches in digits, such as 5.6 or 12, "1e6" is not'
    add focus-big "$FOCUS_VALUE" "$FOCUS_ADD" 99999999999
    refused focus-big 99999999999 'Value not added: a focus mark'"'"'s feet and inches are each at most 2147483647, "99999999999" is beyond'
    inked focus-big "$FOCUS_ROW1" || fail "focus-big: the row of 2.8 is gone"
    inked focus-big "$FOCUS_ROW2" && fail "focus-big: a row appeared for a refused value"
    inked focus-big "$FOCUS_TEXT" || fail "focus-big: the refused text is not left in the field"
    add focus-5.6 "$FOCUS_VALUE" "$FOCUS_ADD" 5.6
    inked focus-5.6 "$FOCUS_ROW2" || fail "focus-5.6: no row for the mark taken"
    echo "focus-5.6: taken, two rows"
    [ "$(lines '^Value not added')" = 3 ] || fail "not one line for each of the three refusals"

    # The same mark added again without turning the ring: two rows at raw 2000, which no
    # spline can pass through. The save is refused and the table stays as it is.
    add focus-again "$FOCUS_VALUE" "$FOCUS_ADD" 5.6
    inked focus-again "$FOCUS_ROW3" || fail "focus-again: no third row"
    type_into "$MAP_NAME" e2e
    click "$FOCUS_SAVE"
    sleep 0.5
    shot save-refused
    refused save-refused e2e 'Lens map not saved: rows 2 and 3 of the table share the raw value 2000; delete the repeated rows and save again'
    [ -e "$WORK/data/lensmaps/e2e.csv" ] && fail "save-refused: lensmaps/e2e.csv was written: $(cat "$WORK/data/lensmaps/e2e.csv")"
    for row in "$FOCUS_ROW1" "$FOCUS_ROW2" "$FOCUS_ROW3"; do
        inked save-refused "$row" || fail "save-refused: the table lost a row ($row)"
    done
    echo "save-refused: no file, the three rows kept"

    # The repeated row deleted, the same name (kept by the refusal) saves the rest.
    click "$ROW3" 3
    shot popup
    click "$DELETE_VALUE"
    click "$AWAY"
    shot deleted
    inked deleted "$FOCUS_ROW3" && fail "deleted: the third row is still there"
    inked deleted "$FOCUS_ROW2" || fail "deleted: the second row went too"
    click "$FOCUS_SAVE"
    sleep 0.5
    shot saved
    map=$(cat "$WORK/data/lensmaps/e2e.csv" 2>/dev/null)
    [ "$map" = "$(printf '0,1000,2000\n0,81.28,167.64')" ] || fail "lensmaps/e2e.csv holds \"$map\""
    echo "saved: lensmaps/e2e.csv holds the two points taken: $(echo "$map" | tr '\n' ' ')"
    inked saved "$FOCUS_ROW1" && fail "saved: the table still shows rows"
    echo "screenshots: $WORK/iris-1e39.png $WORK/focus-big.png $WORK/save-refused.png $WORK/deleted.png $WORK/saved.png"

    escape_ends 5
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare lensmap "${1:-}" xdotool xwininfo import /usr/bin/convert python3
e2e_support mirva2_standin.py
e2e_run_inside "$(readlink -f "$0")" "lens map window test"
