#!/usr/bin/env bash
# End-to-end check of the real program's window, under Xvfb, inside a private
# network namespace (the server multicasts as soon as it starts).
#
#   window_test.sh /path/to/bin/MirvaServer
#
# Copies the program with its "data" folder into a temporary folder, runs it
# there and checks: the window "Mirva Server 2.6.1" stays unmapped while the
# program sets up, then shows with a 1024 x 768 client area; the screenshot
# shows the background colour (32, 32, 38) where no GUI window is, and GUI
# drawing elsewhere; Escape ends the program with the line "exit" and exit
# code 0. The screenshot and the program's output stay in the temporary
# folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
BACKGROUND='202026'   # 32, 32, 38
WIDTH=1024
HEIGHT=768
UNMAPPED_FOR=1.5      # seconds after start during which the window must stay hidden
MAP_TIMEOUT=30        # seconds to wait for the window to show
EXIT_TIMEOUT=5        # seconds from Escape to the end of the program

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display: run the program and look at it.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID


    START=$(now)
    ./MirvaServer >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
    APP_PID=$!

    # The title is set early in set-up, so the window can be found while the
    # rest of set-up still runs.
    WID=$(timeout "$MAP_TIMEOUT" xdotool search --sync --name "^${TITLE//./\\.}\$" 2>/dev/null | head -n 1)
    [ -n "$WID" ] || fail "no window titled \"$TITLE\" appeared (stderr: $(head -c 2000 "$WORK/stderr.txt"))"
    echo "window $WID found after $(elapsed "$START") s"

    # Hidden while the program sets up (its set-up takes more than 2 s after
    # the title is set): unmapped when first seen, and for the first seconds.
    state=$(map_state "$WID")
    [ "$state" = "IsUnMapped" ] || fail "window is \"$state\" when first seen, during set-up"
    while less_than "$(elapsed "$START")" "$UNMAPPED_FOR"; do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during set-up"
        state=$(map_state "$WID")
        [ "$state" != "IsViewable" ] || fail "window shown $(elapsed "$START") s after start, during set-up"
        sleep 0.05
    done

    while [ "$(map_state "$WID")" != "IsViewable" ]; do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window showed"
        less_than "$(elapsed "$START")" "$MAP_TIMEOUT" || fail "window not shown within $MAP_TIMEOUT s"
        sleep 0.05
    done
    SHOWN=$(elapsed "$START")
    echo "window shown after $SHOWN s"

    w=$(geometry "$WID" Width)
    h=$(geometry "$WID" Height)
    [ "$w" = "$WIDTH" ] && [ "$h" = "$HEIGHT" ] || fail "client area is ${w} x ${h}, not $WIDTH x $HEIGHT"
    x0=$(geometry "$WID" "Absolute upper-left X")
    y0=$(geometry "$WID" "Absolute upper-left Y")

    # A few frames to settle, then the whole screen.
    sleep 1
    SHOT="$WORK/screenshot.png"
    import -window root "$SHOT" || fail "screenshot failed"
    echo "screenshot: $SHOT"

    pixel() {
        /usr/bin/convert "$SHOT" -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null |
            sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1 | tr 'a-f' 'A-F'
    }
    # The bottom-right corner of the client area: no GUI window is placed there.
    for offset in "8 8" "40 8" "8 40" "60 60"; do
        set -- $offset
        px=$((x0 + WIDTH - $1))
        py=$((y0 + HEIGHT - $2))
        colour=$(pixel "$px" "$py")
        [ "$colour" = "$BACKGROUND" ] || fail "pixel ($px, $py) is #$colour, not the background #$BACKGROUND"
    done
    echo "background #$BACKGROUND at the bottom-right corner"

    # The GUI is drawn at all: the client area holds more than the background.
    colours=$(/usr/bin/convert "$SHOT" -crop "${WIDTH}x${HEIGHT}+${x0}+${y0}" +repage -format '%k' info: 2>/dev/null)
    [ -n "$colours" ] && [ "$colours" -gt 2 ] || fail "client area shows $colours colour(s): no GUI drawn"
    echo "client area shows $colours colours"

    # Escape, with the window focused, ends the program.
    xdotool windowfocus "$WID" 2>/dev/null
    sleep 0.3
    xdotool key Escape
    ESC=$(now)
    end_within "$APP_PID" "$EXIT_TIMEOUT" Escape
    rc=$?
    APP_PID=
    echo "ended $(elapsed "$ESC") s after Escape with exit code $rc"
    [ "$rc" = 0 ] || fail "exit code $rc (stderr: $(head -c 2000 "$WORK/stderr.txt"))"
    grep -qx 'exit' "$WORK/stdout.txt" || fail "no line \"exit\" on standard output"
    echo "\"exit\" written"
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare window "${1:-}" xdotool xwininfo import /usr/bin/convert
SELF=$(readlink -f "$0")
e2e_run_inside "$SELF" "window test"
rc=$?
if [ -f "$WORK/screenshot.png" ]; then
    echo "screenshot kept: $WORK/screenshot.png"
fi
exit "$rc"
