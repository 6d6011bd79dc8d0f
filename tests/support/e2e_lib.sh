# What the end-to-end scripts share; sourced by each of them, in both of their halves: the
# outside half prepares a test folder and enters a private, loopback-only network namespace
# and a virtual display, where the script runs again with "--inside".

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

now() { date +%s.%N; }
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: *//p'; }
geometry() { xwininfo -id "$1" 2>/dev/null | sed -n "s/^ *$2: *//p"; }

# click "X Y" [BUTTON]: a click at client-area coordinates of the window $WID, then a pause
# for the GUI to act on it (it reacts on release, a frame or two later).
click() { xdotool mousemove --window "$WID" $1 click "${2:-1}"; sleep 0.4; }
# shot NAME: a screenshot of the whole display as $WORK/NAME.png.
shot() { import -window root "$WORK/$1.png" || fail "screenshot failed"; }

# start_receiver WHAT LOG [PORT...]: starts tests/support/encoder_data_receiver.py (copied into
# $WORK) logging to LOG, sets RECEIVER_PID, and waits at most 15 s for it to be bound. Fails,
# naming WHAT (may be empty), with its standard error (LOG.err) otherwise.
start_receiver() {
    local what=${1:+$1: } log=$2
    shift 2
    python3 "$WORK/encoder_data_receiver.py" "$log" "$@" 2>"$log.err" &
    RECEIVER_PID=$!
    for _ in $(seq 1 150); do
        [ -s "$log.ready" ] && return 0
        sleep 0.1
    done
    fail "${what}the receiver did not start ($(cat "$log.err"))"
}

# save_settings WHAT BEFORE SECONDS [SHOT]: File > "Save Settings" with the mouse ($FILE_MENU,
# $SAVE_ITEM), then waits at most SECONDS for $SETTINGS to differ from the file BEFORE. With
# SHOT, a screenshot of the open menu is taken there and named in the failure.
save_settings() {
    local what=${1:+$1: } before=$2 seconds=$3 shot=${4:-} clicked
    xdotool mousemove --window "$WID" $FILE_MENU click 1
    sleep 0.5
    [ -z "$shot" ] || import -window root "$shot" || fail "screenshot failed"
    xdotool mousemove --window "$WID" $SAVE_ITEM click 1
    clicked=$(now)
    while cmp -s "$before" "$SETTINGS"; do
        less_than "$(elapsed "$clicked")" "$seconds" ||
            fail "${what}settings.xml not rewritten within $seconds s of \"Save Settings\"${shot:+ (see $shot)}"
        sleep 0.05
    done
}

# kill_left PID...: kills what is still running of the given processes (empty ones are skipped).
kill_left() {
    local pid
    for pid in "$@"; do
        [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    done
    return 0
}

# e2e_inside DIR VAR...: the start of an inside half. Enters the test folder DIR (sets WORK),
# empties the named variables, which the script fills with the pids of what it starts, and at
# exit kills whatever of those is still running, so that no program outlives a failed check.
e2e_inside() {
    WORK=$1
    cd "$WORK" || fail "cannot enter $WORK"
    shift
    E2E_PIDS=("$@")
    local name
    for name in "$@"; do printf -v "$name" '%s' ''; done
    trap e2e_kill_started EXIT
}
e2e_kill_started() {
    local name
    for name in "${E2E_PIDS[@]}"; do kill_left "${!name}"; done
}

# wait_shown PID SECONDS STDERR [WHAT]: waits for the window titled $TITLE of the program PID
# to appear and then to be shown, at most SECONDS each; sets WID. Fails (naming WHAT, and with
# the program's standard error from the file STDERR) otherwise.
wait_shown() {
    local pid=$1 limit=$2 errors=$3 what=${4:+$4: } start
    WID=$(timeout "$limit" xdotool search --sync --name "^${TITLE//./\\.}\$" 2>/dev/null | head -n 1)
    [ -n "$WID" ] || fail "${what}no window titled \"$TITLE\" appeared (stderr: $(head -c 2000 "$errors"))"
    start=$(now)
    while [ "$(map_state "$WID")" != "IsViewable" ]; do
        kill -0 "$pid" 2>/dev/null || fail "${what}the program ended before its window showed"
        less_than "$(elapsed "$start")" "$limit" || fail "${what}window not shown within $limit s"
        sleep 0.05
    done
}

# end_within PID SECONDS WHAT: waits for the program PID to end, at most SECONDS after WHAT
# (fails otherwise), reaps it and returns its exit code.
end_within() {
    local pid=$1 limit=$2 what=$3 start
    start=$(now)
    while kill -0 "$pid" 2>/dev/null; do
        less_than "$(elapsed "$start")" "$limit" || fail "the program did not end within $limit s of $what"
        sleep 0.05
    done
    wait "$pid"
}

# escape_ends SECONDS [WHAT [STDERR]]: presses Escape in the window and waits, at most SECONDS,
# for the program $APP_PID to end; fails (naming WHAT, with the program's standard error from
# the file STDERR) unless it ended with exit code 0. APP_PID is empty afterwards.
escape_ends() {
    local limit=$1 what=${2:-} errors=${3:-} rc
    xdotool key Escape
    end_within "$APP_PID" "$limit" "Escape${what:+ ($what)}"
    rc=$?
    APP_PID=
    [ "$rc" = 0 ] || fail "${what:+$what: }exit code $rc${errors:+ (stderr: $(head -c 2000 "$errors"))}"
}

# e2e_prepare NAME PROGRAM TOOL...: checks the program, the "data" folder beside it and the
# tools the script needs, then makes the test folder $WORK (mirva-NAME-test.XXXXXX) holding a
# copy of both. Sets BIN, DATA and WORK.
e2e_prepare() {
    local name=$1 program=$2 tool
    shift 2
    [ -n "$program" ] || fail "usage: $0 /path/to/MirvaServer"
    BIN=$(readlink -f "$program") || fail "no program at $program"
    [ -x "$BIN" ] || fail "$program is not an executable"
    DATA="$(dirname "$BIN")/data"
    [ -d "$DATA" ] || fail "no data folder beside $BIN"
    for tool in unshare ip xvfb-run xauth xdpyinfo awk timeout "$@"; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
    done
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/mirva-$name-test.XXXXXX") || fail "no temporary folder"
    cp "$BIN" "$WORK/MirvaServer" && cp -R "$DATA" "$WORK/data" || fail "cannot copy the program into $WORK"
}

# e2e_support FILE...: copies the named files of tests/support (stand-ins, receivers) into $WORK.
e2e_support() {
    local here file
    here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
    for file in "$@"; do
        cp "$here/$file" "$WORK/$file" || fail "cannot copy tests/support/$file into $WORK"
    done
}

# e2e_run_inside SCRIPT LABEL: runs "SCRIPT --inside $WORK" in the namespace (loopback up, with
# the multicast route) and under Xvfb, removes the copy of the program (the rest of the folder
# stays for a look), says PASS or FAIL and returns the script's exit code.
e2e_run_inside() {
    local script=$1 label=$2 rc scripts
    echo "test folder: $WORK"
    scripts="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../../scripts"
    bash "$scripts/netns.sh" bash "$scripts/xvfb.sh" bash "$script" --inside "$WORK"
    rc=$?
    rm -f "$WORK/MirvaServer"
    if [ "$rc" = 0 ]; then
        echo "PASS: $label"
    else
        echo "FAIL: $label (exit code $rc); program output in $WORK" >&2
    fi
    return "$rc"
}
