#!/usr/bin/env bash
# End-to-end check of a decimal comma typed into "Output Delay", in the real program, under
# Xvfb, inside a private network namespace:
#
#   output_delay_comma_test.sh /path/to/bin/MirvaServer
#
# With the mouse and keyboard (xdotool) the test opens the "Output" menu, Ctrl+clicks the
# "Output Delay" slider, types "0,25" and Return, then clicks File > "Save Settings":
# settings.xml must hold the delay 0.25 s, as the operator meant it (not 25 held to 1 s). Then
# the same with "0.5": 0.5 s. Escape must end the program with exit code 0. Screenshots and the
# program's output stay in the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
MAP_TIMEOUT=30
EXIT_TIMEOUT=5
SAVE_TIMEOUT=3

# Client-area coordinates in the main menu bar, from a screenshot of the 1024 x 768 window.
FILE_MENU="25 14"
SAVE_ITEM="60 47"      # "Save Settings", the first line of the open "File" menu
OUTPUT_MENU="70 14"
DELAY_SLIDER="100 86"  # "Output Delay", the second line of the open "Output" menu

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID
    SETTINGS="$WORK/data/settings.xml"

    # typed_delay TEXT SAVED: types TEXT into the delay's typed field, saves, and checks that
    # settings.xml then holds SAVED as the delay.
    typed_delay() {
        local text=$1 saved=$2 name="delay-$1"
        click "$OUTPUT_MENU"
        xdotool keydown ctrl
        click "$DELAY_SLIDER"
        xdotool keyup ctrl
        xdotool type "$text"
        # Held for a while: the GUI library sees a key only when it is down at a frame's start.
        xdotool keydown Return
        sleep 0.1
        xdotool keyup Return
        sleep 0.3
        shot "$name-typed"
        rm -f "$SETTINGS"
        click "$FILE_MENU"
        xdotool mousemove --window "$WID" $SAVE_ITEM click 1
        local clicked
        clicked=$(now)
        while [ ! -s "$SETTINGS" ]; do
            less_than "$(elapsed "$clicked")" "$SAVE_TIMEOUT" ||
                fail "\"$text\": settings.xml not saved within $SAVE_TIMEOUT s (see $WORK/$name-typed.png)"
            sleep 0.05
        done
        local delay
        delay=$(grep -o '<delayms>[^<]*</delayms>' "$SETTINGS")
        [ "$delay" = "<delayms>$saved</delayms>" ] ||
            fail "\"$text\" typed into \"Output Delay\" saved ${delay:-no delay}, not $saved (see $WORK/$name-typed.png)"
        echo "\"$text\" typed into \"Output Delay\": saved $delay"
    }

    ./MirvaServer >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
    APP_PID=$!
    wait_shown "$APP_PID" "$MAP_TIMEOUT" "$WORK/stderr.txt"
    xdotool windowfocus "$WID" 2>/dev/null
    typed_delay "0,25" 0.250000000
    typed_delay "0.5" 0.500000000
    escape_ends "$EXIT_TIMEOUT" "" "$WORK/stderr.txt"
    echo "Escape ended the program, exit code 0"
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare comma "${1:-}" xdotool xwininfo import grep
rm -f "$WORK/data/settings.xml"
e2e_run_inside "$(readlink -f "$0")" "output delay comma test"
