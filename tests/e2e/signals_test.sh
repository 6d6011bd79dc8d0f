#!/usr/bin/env bash
# End-to-end check of how the real program ends on signals, under Xvfb, inside a private
# network namespace (the server multicasts as soon as it starts).
#
#   signals_test.sh /path/to/bin/MirvaServer
#
# Copies the program with its "data" folder into a temporary folder and installs the
# companion stand-in (tests/support/companion_standin.py) beside it as
# ridovoraredovera-win32-x64/ridovoraredovera.exe. Then, one run each:
#   - SIGTERM, SIGINT and SIGHUP while the window shows, SIGTERM during set-up, and SIGTERM
#     right after the start: as soon as the program shows a SIGTERM handler (the caught
#     signals in /proc/PID/status), which it must show before any window exists on the
#     display, shown or hidden (the windowing library's hidden helper window counts). The
#     program is held still at its very start, before any code of its own or of its
#     libraries runs (the start hold, tests/standin/start_hold.cpp, built beside the program
#     and named in LD_AUDIT), then let run in short steps, with a look at it at the hold and
#     after each step; a run in which no look saw the program before its handler fails, as
#     it showed nothing about the time before the handler. Once set-up is done, the program
#     writes "exit" and ends with exit code 0; the companion was asked to end by the server
#     itself (while the server was still its parent) and is reaped: no process of it is
#     left, not even a zombie;
#   - SIGKILL: the companion is dead within a second all the same;
#   - every run: "settings.xml", when it exists before the signal, is byte-identical after.
# The program's output of each run stays in the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
READY_TIMEOUT=30   # seconds for the companion to start and the window to show
EXIT_TIMEOUT=5     # seconds from the signal to the end of the program
GONE_WITHIN=1      # seconds for the companion to die after the server was killed

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display: one run per case.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID COMPANION_PID
    # Job control: a background job of a script otherwise starts with SIGINT ignored.
    set -m
    COMPANION_DIR="$WORK/ridovoraredovera-win32-x64"
    SETTINGS="$WORK/data/settings.xml"

    # A process that has ended shows as a zombie until its parent reaps it.
    proc_state() { sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null; }
    dead() { local s; s=$(proc_state "$1"); [ -z "$s" ] || [ "$s" = Z ]; }
    # Companion processes started from this folder that still exist, zombies included.
    companions_left() {
        local p
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/cwd" 2>/dev/null)" = "$WORK" ] || continue
            tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q 'ridovoraredovera\.exe' && echo "${p#/proc/}"
        done
    }

    PROGRAM=$(readlink -f "$WORK/MirvaServer")
    # The checks below run in every look at a program held still (run_case, "start"): with
    # builtins only, so that a look costs no more than the one X client it must start.
    # Whether the process is the program itself rather than the shell forked to start it.
    is_program() { [ "/proc/$1/exe" -ef "$PROGRAM" ]; }
    # Whether the process has a handler for SIGTERM (signal 15, bit 14 of the mask of caught
    # signals).
    catches_term() {
        local key value mask=
        while read -r key value; do
            [ "$key" = SigCgt: ] && { mask=$value; break; }
        done <"/proc/$1/status" 2>/dev/null
        [ -n "$mask" ] && [ $(( (0x$mask >> 14) & 1 )) = 1 ]
    }
    # Whether any window exists on the display, shown or not. No other client makes one here,
    # and the windowing library makes its first (a hidden helper) when it starts.
    any_window() { xwininfo -root -children 2>/dev/null | grep -q '^ *[1-9][0-9]* child'; }
    # Whether every thread of the process has stopped (a stop signal is taken by each thread
    # in its own time). Builtins only: this is polled without a pause.
    all_stopped() {
        local task key value
        for task in /proc/"$1"/task/*; do
            while read -r key value; do
                [ "$key" = State: ] || continue
                [ "${value:0:1}" = T ] || return 1
                break
            done <"$task/status" 2>/dev/null || return 1
        done
        [ -d "/proc/$1/task" ]
    }
    # stop_now PID: stops the process and waits until it has, at most READY_TIMEOUT s. The
    # signal goes first: a fork before it would let a just continued process run on.
    stop_now() {
        kill -STOP "$1" 2>/dev/null || return 1
        local since=$SECONDS
        until all_stopped "$1"; do
            kill -0 "$1" 2>/dev/null || return 1
            [ $((SECONDS - since)) -lt "$READY_TIMEOUT" ] || fail "the program did not stop within $READY_TIMEOUT s"
        done
    }

    # run_case NAME SIGNAL WHEN: WHEN is "shown" (the window is up), "setup" (the companion
    # runs, set-up is not done) or "start" (as soon as the program catches SIGTERM).
    run_case() {
        local name=$1 signal=$2 when=$3 out="$WORK/$1"
        mkdir -p "$out"
        rm -f "$COMPANION_DIR"/standin.info "$COMPANION_DIR"/terminated.txt "$COMPANION_DIR"/argv.txt
        local start
        start=$(now)
        if [ "$when" = start ]; then
            # The program stops itself in the loader, before any code of its own runs.
            (export LD_AUDIT="$WORK/libstart_hold.so" MIRVA_START_HOLD_PID=$BASHPID; exec ./MirvaServer) \
                >"$out/stdout.txt" 2>"$out/stderr.txt" &
        else
            ./MirvaServer >"$out/stdout.txt" 2>"$out/stderr.txt" &
        fi
        APP_PID=$!

        # The server starts the companion during set-up, after its 2 s wait.
        while [ "$when" != start ] && [ ! -s "$COMPANION_DIR/standin.info" ]; do
            kill -0 "$APP_PID" 2>/dev/null || fail "$name: the program ended before it started the companion (stderr: $(head -c 2000 "$out/stderr.txt"))"
            less_than "$(elapsed "$start")" "$READY_TIMEOUT" || fail "$name: the companion did not start within $READY_TIMEOUT s"
            sleep 0.02
        done
        if [ "$when" = start ]; then
            # The handler comes before any window, hidden ones included: a window seen while
            # the handler is not there yet means the program can die of a signal in between.
            # From exec to the handler the program runs for only milliseconds of its own (it
            # sets the handler first thing), and on a loaded machine one step of the loop below
            # can run as long, so a program that first stopped only after its exec was
            # sometimes first seen with its handler. Held by the start hold, it is seen first
            # as exec left it. From there it stands still during each look and runs on only
            # between looks, in steps as short as a stop right after a continue makes them; a
            # look thus sees one instant of it. Each look checks for windows first, then for
            # the handler, so a window seen in a look that finds no handler existed before the
            # handler did; a window seen in the look that finds the handler may have come
            # after it.
            local looks=0 since=$SECONDS
            until is_program "$APP_PID" && all_stopped "$APP_PID"; do
                kill -0 "$APP_PID" 2>/dev/null || fail "$name: the program ended before the start hold (stderr: $(head -c 2000 "$out/stderr.txt"))"
                ! is_program "$APP_PID" || ! catches_term "$APP_PID" ||
                    fail "$name: the program caught SIGTERM without stopping in the start hold first (stderr: $(head -c 2000 "$out/stderr.txt"))"
                [ $((SECONDS - since)) -lt "$READY_TIMEOUT" ] || fail "$name: the program did not stop in the start hold within $READY_TIMEOUT s"
            done
            while true; do
                local windows=no
                any_window && windows=yes
                catches_term "$APP_PID" && break
                kill -0 "$APP_PID" 2>/dev/null || fail "$name: the program ended before it caught SIGTERM (stderr: $(head -c 2000 "$out/stderr.txt"))"
                [ "$windows" = no ] || fail "$name: a window (shown or hidden) existed before the program caught SIGTERM"
                looks=$((looks + 1))
                [ $((SECONDS - since)) -lt "$READY_TIMEOUT" ] || fail "$name: no SIGTERM handler within $READY_TIMEOUT s"
                kill -CONT "$APP_PID" 2>/dev/null
                stop_now "$APP_PID" || fail "$name: the program ended before it caught SIGTERM (stderr: $(head -c 2000 "$out/stderr.txt"))"
            done
            kill -CONT "$APP_PID" 2>/dev/null
            [ "$looks" -gt 0 ] || fail "$name: no look saw the program before it caught SIGTERM, so nothing showed that no window came first"
            echo "$name: SIGTERM caught $(elapsed "$start") s after the start, after $looks looks at the program without it, none of which saw a window (shown or hidden)"
        else
            COMPANION_PID=$(awk '{ print $2 }' "$COMPANION_DIR/standin.info")
            [ -n "$COMPANION_PID" ] || fail "$name: no companion pid"
        fi

        if [ "$when" = shown ]; then
            wait_shown "$APP_PID" "$READY_TIMEOUT" "$out/stderr.txt" "$name"
        fi

        # Whatever the program wrote at start, nothing may change it from here on. (At the
        # very start it may still be about to write it.)
        local before=
        [ "$when" != start ] && [ -f "$SETTINGS" ] && before=$(sha256sum <"$SETTINGS")

        kill -"$signal" "$APP_PID" || fail "$name: cannot signal the program"
        local sent
        sent=$(now)
        while kill -0 "$APP_PID" 2>/dev/null && [ "$(proc_state "$APP_PID")" != Z ]; do
            less_than "$(elapsed "$sent")" "$EXIT_TIMEOUT" || fail "$name: the program did not end within $EXIT_TIMEOUT s of SIG$signal"
            sleep 0.02
        done
        wait "$APP_PID"
        local rc=$?
        local server=$APP_PID
        APP_PID=
        echo "$name: ended $(elapsed "$sent") s after SIG$signal with exit code $rc"
        if [ "$when" = start ]; then
            # The signal came as soon as the handler was seen. Set-up still ran to its end: the
            # listener's line comes after the companion's start, and the settings load, set-up's
            # last step, echoes the source names ("None" first). The end took the companion down,
            # however early that was in its own start.
            grep -q '^listening on ' "$out/stdout.txt" && grep -qx 'None' "$out/stdout.txt" ||
                fail "$name: set-up did not run to its end (stdout: $(head -c 2000 "$out/stdout.txt"))"
            [ "$rc" = 0 ] || fail "$name: exit code $rc (stderr: $(head -c 2000 "$out/stderr.txt"))"
            grep -qx 'exit' "$out/stdout.txt" || fail "$name: no line \"exit\" on standard output"
            local left
            left=$(companions_left)
            [ -z "$left" ] || fail "$name: a companion is left (pid $left)"
            echo "$name: set-up done, \"exit\" written, exit code 0, no companion left"
            return
        fi

        if [ "$signal" = KILL ]; then
            while ! dead "$COMPANION_PID"; do
                less_than "$(elapsed "$sent")" "$GONE_WITHIN" || fail "$name: the companion outlived the killed server by $GONE_WITHIN s"
                sleep 0.02
            done
            echo "$name: companion dead $(elapsed "$sent") s after the server was killed"
        else
            [ "$rc" = 0 ] || fail "$name: exit code $rc (stderr: $(head -c 2000 "$out/stderr.txt"))"
            grep -qx 'exit' "$out/stdout.txt" || fail "$name: no line \"exit\" on standard output"
            [ -z "$(proc_state "$COMPANION_PID")" ] || fail "$name: the companion is left (state $(proc_state "$COMPANION_PID"))"
            local asked_by
            asked_by=$(cat "$COMPANION_DIR/terminated.txt" 2>/dev/null)
            [ "$asked_by" = "$server" ] || fail "$name: the companion was not ended by the server (its parent then: \"$asked_by\")"
            echo "$name: \"exit\" written, exit code 0, companion ended by the server and reaped"
        fi
        COMPANION_PID=

        if [ -n "$before" ]; then
            [ -f "$SETTINGS" ] && [ "$(sha256sum <"$SETTINGS")" = "$before" ] || fail "$name: settings.xml changed"
            echo "$name: settings.xml unchanged"
        fi
    }

    run_case term TERM shown
    run_case int INT shown
    run_case hup HUP shown
    run_case term-during-setup TERM setup
    run_case term-at-start TERM start
    run_case kill KILL shown
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare signals "${1:-}" xdotool xwininfo python3 sha256sum
SELF=$(readlink -f "$0")
HOLD="$(dirname "$BIN")/libstart_hold.so"
[ -f "$HOLD" ] || fail "no start hold at $HOLD (built with the end-to-end tests)"
cp "$HOLD" "$WORK/" || fail "cannot copy the start hold into $WORK"
STANDIN="$(dirname "$SELF")/../support/companion_standin.py"
[ -f "$STANDIN" ] || fail "no companion stand-in at $STANDIN"
mkdir -p "$WORK/ridovoraredovera-win32-x64" &&
    cp "$STANDIN" "$WORK/ridovoraredovera-win32-x64/ridovoraredovera.exe" &&
    chmod 755 "$WORK/ridovoraredovera-win32-x64/ridovoraredovera.exe" || fail "cannot install the companion stand-in"
e2e_run_inside "$SELF" "signals test"
