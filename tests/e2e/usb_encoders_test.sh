#!/usr/bin/env bash
# End-to-end check of USB encoders in the real, unmodified program, under Xvfb, inside a private
# network namespace (the server multicasts as soon as it starts):
#
#   usb_encoders_test.sh /path/to/bin/MirvaServer
#
# The program runs with the stand-in HID library built beside it (libhidapi_standin.so, from
# tests/standin) in LD_PRELOAD; the test plugs, turns and unplugs encoders through the
# stand-in's control folder, which keeps Linux's 64 reports per open handle and reuses a freed
# /dev/hidrawN for the next device. A receiver (tests/support/encoder_data_receiver.py) logs the
# group's "encoder_data". "settings.xml" names two encoders, E6614103E7 and E6614104A2, with the
# camera CamU's focus on the first and its iris on the second, and a lens map to each
# (focus.csv: raw / 10, iris.csv: raw / 1000 + 1, from 500 to 9500). The first start (or, should
# CamU not come back there, the next, up to the third) checks:
#   - the values arrive on the wire: CamU's focusRaw and irisRaw are the encoders' positions and
#     the mapped values those of their maps;
#   - a turning encoder (1000 reports a second) beside one that stands still, then beside one
#     at 250 a second: from each changed report to the first "encoder_data" carrying it, the
#     median lag is under LAG_LIMIT_MS (a reader that falls behind the queue lags 150 ms and
#     more);
#   - a spare (SPARE0099) plugged on the path of the unplugged E6614103E7 gets a source of its
#     own, and from the unplug on CamU keeps E6614103E7's last value; E6614103E7 back on
#     another path drives CamU again, and its row's status button flashes it, not the spare;
#     "Blackout" reaches each encoder once; two encoders without a serial number are named by
#     their paths. The sources are read from
#     the file "Save Settings" writes (File menu, with the mouse), which lists them in order;
#   - an encoder whose node the user may not open (the stand-in's "denied"): the reason, with
#     the way to the udev rule, comes once among its failed opens; let in, it opens with nothing
#     more said.
# Then STARTS - 1 more starts, with the encoders present from the beginning: at each one CamU
# comes up with both encoders and both maps. A failed check is reported and the test goes on to
# the next, so one run shows every fault. Screenshots, the stand-in's logs and the program's
# output stay in the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
RATE=1000             # "Output Rate", samples a second
STARTS=7              # starts in all, the first included
LAG_LIMIT_MS=20       # median lag allowed; a reader behind the queue lags 150 ms and more
TURN_SECONDS=2        # each lag case
MAP_TIMEOUT=30
EXIT_TIMEOUT=5
WAIT=4                # seconds for the program to open or close a device (it enumerates once a second)

A=E6614103E7
B=E6614104A2
SPARE=SPARE0099

# Client-area coordinates in the 1024 x 768 window at first use (no imgui.ini), from screenshots.
FILE_MENU="25 14"
SAVE_ITEM="60 47"      # "Save Settings", the first line of the open "File" menu
BLACKOUT="246 107"      # "Blackout" in the Menu window
STATUS_X=75            # the status button of the Encoders window's first row (the window at 4,132)
STATUS_ROW1_Y=245

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the namespace and the X display.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    e2e_inside "$2" APP_PID RECEIVER_PID
    HID="$WORK/hid"
    LOG="$WORK/encoder_data.log"
    SETTINGS="$WORK/data/settings.xml"
    FAULTS=()

    fault() {
        FAULTS+=("$*")
        echo "FAULT: $*" >&2
    }

    # devices LINE...: the encoders plugged from now on, "NAME SERIAL VALUE RATE STEP" each.
    devices() {
        printf '%s\n' "$@" >"$HID/devices.new" && mv "$HID/devices.new" "$HID/devices" || fail "cannot write $HID/devices"
    }
    # wait_paths SECONDS CONDITION: waits until the stand-in's "paths" file passes the awk
    # CONDITION ("PATH NAME OPEN STATE" lines; END-block text), at most SECONDS.
    wait_paths() {
        local limit=$1 condition=$2 start
        start=$(now)
        until awk "$condition" "$HID/paths" 2>/dev/null; do
            less_than "$(elapsed "$start")" "$limit" || return 1
            sleep 0.05
        done
    }
    opened() { wait_paths "$WAIT" "\$1 == \"$1\" && \$2 == \"$2\" && \$3 > 0 && \$4 == \"plugged\" { ok = 1 } END { exit !ok }"; }
    closed() { wait_paths "$WAIT" "\$1 == \"$1\" { held = 1 } END { exit held }"; }

    # mark: where the receiver's log stands, "BYTES TIME"; the searches below read on from there,
    # not the whole log, which grows by a thousand lines a second.
    mark() { echo "$(stat -c %s "$LOG") $(now)"; }
    log_since() { tail -c +$((${1% *} + 1)) "$LOG"; }
    # camu MARK: CamU's samples from the group since MARK, "time focusRaw irisRaw focusMapped
    # irisMapped".
    camu() {
        log_since "$1" |
            awk -F'\t' -v a="${1#* }" 'NF >= 8 && $2 == "group" && $3 == "CamU" && $1 >= a { print $1, $4, $6, $7, $8 }'
    }
    # wait_focus RAW MARK: waits, at most 3 s, for a sample since MARK that carries focusRaw RAW.
    wait_focus() {
        local start
        start=$(now)
        until camu "$2" | awk -v r="$1" '$2 == r { ok = 1 } END { exit !ok }'; do
            less_than "$(elapsed "$start")" 3 || return 1
            sleep 0.05
        done
    }
    # check_values WHAT FOCUS IRIS SECONDS [MARK]: CamU's samples over the next SECONDS (and
    # since MARK, when given) all carry these raw positions and the values of the maps; says how
    # many came. Returns 1 after a fault.
    check_values() {
        local what=$1 focus=$2 iris=$3 from=${5:-$(mark)} bad count
        sleep "$4"
        count=$(camu "$from" | awk 'NR == 1 { a = $1 } { b = $1 } END { if (NR) printf "%d samples of CamU in %.2f s", NR, b - a }')
        [ -n "$count" ] || { fault "$what: no encoder_data of CamU in $4 s"; return 1; }
        bad=$(camu "$from" | awk -v f="$focus" -v i="$iris" '
            function off(x, want) { return x == "None" || x - want > 0.01 || want - x > 0.01 }
            $2 != f || $3 != i || off($4, f / 10) || off($5, i / 1000 + 1) { n++; if (!s) s = $0 }
            END { if (n) print n " of " NR ", e.g. focusRaw irisRaw focusMapped irisMapped: " substr(s, index(s, " ") + 1) }')
        if [ -n "$bad" ]; then
            fault "$what: CamU should carry $focus/$iris (mapped $(awk -v f="$focus" -v i="$iris" 'BEGIN { print f / 10 "/" i / 1000 + 1 }')); $bad"
            return 1
        fi
        echo "$what: $count, all focusRaw $focus, irisRaw $iris, mapped through both maps"
    }
    # lag_case WHAT OTHER_LINE START: E6614103E7 turns at 1000 reports a second from START for
    # TURN_SECONDS while E6614104A2 reports as OTHER_LINE; prints the lag figures and checks the
    # median.
    lag_case() {
        local what=$1 other=$2 first=$3 last from figures median
        last=$((first + 1000 * TURN_SECONDS))
        from=$(mark)
        devices "A $A $first 1000 1" "$other"
        sleep "$TURN_SECONDS"
        devices "A $A $last 0 0" "$other"
        sleep 0.3
        # The time each position was made, then the first sample carrying it.
        figures=$(awk -v lo="$first" -v hi="$last" '
            FNR == NR { if ($2 == "A" && $3 >= lo && $3 < hi && !($3 in made)) { made[$3] = $1; dropped += $5 } next }
            $2 == "group" && $3 == "CamU" && ($4 in made) && !($4 in seen) { seen[$4] = 1; print ($1 - made[$4]) * 1000 }
            END { print "dropped", dropped + 0 > "/dev/stderr" }' "$HID/reports.log" FS='\t' <(log_since "$from") 2>"$WORK/$what.dropped" |
            sort -n | awk '{ v[NR] = $1 } END {
                if (!NR) exit
                printf "%d %.2f %.2f %.2f\n", NR, v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.999)], v[NR] }')
        if [ -z "$figures" ]; then
            fault "$what: no position of the turning encoder reached the wire"
            return
        fi
        read -r count median p99 max <<<"$figures"
        echo "$what: $count changed positions on the wire; lag median $median ms, p99 $p99 ms, max $max ms; reports dropped by a full queue: $(awk '{ print $2 }' "$WORK/$what.dropped")"
        less_than "$median" "$LAG_LIMIT_MS" || fault "$what: median lag $median ms, not under $LAG_LIMIT_MS ms"
    }

    start_receiver "" "$LOG"
    : >>"$LOG"
    mkdir -p "$HID"

    # camera_back N: start N, with the fixture as settings.xml and both encoders plugged (at
    # positions 1000 + N and 2000 + N): CamU comes up with both and their maps. Returns 1 after
    # a fault; the program is left running.
    camera_back() {
        local n=$1 from
        devices "A $A $((1000 + n)) 100 0" "B $B $((2000 + n)) 100 0"
        cp "$WORK/fixture.xml" "$SETTINGS" || fail "cannot write the fixture"
        rm -f "$WORK/imgui.ini" "$HID/paths"  # the last start's stand-in wrote it
        from=$(mark)
        LD_PRELOAD="$WORK/libhidapi_standin.so" MIRVA_HID_STANDIN_DIR="$HID" \
            ./MirvaServer >"$WORK/stdout-$n.txt" 2>"$WORK/stderr-$n.txt" &
        APP_PID=$!
        wait_shown "$APP_PID" "$MAP_TIMEOUT" "$WORK/stderr-$n.txt" "start $n"
        xdotool windowfocus "$WID" 2>/dev/null
        grep -q "hidapi stand-in" "$WORK/stderr-$n.txt" && fail "start $n: the stand-in found no control folder"
        opened /dev/hidraw0 A && opened /dev/hidraw1 B || fail "start $n: the program did not open both encoders: $(cat "$HID/paths" 2>/dev/null)"
        wait_focus $((1000 + n)) "$from"
        check_values "start $n" $((1000 + n)) $((2000 + n)) 0.3
    }

    # ---- The first start at which CamU is back: the wire, the lag, a spare on a reused path.
    # (Every check below reads CamU.)
    n=1
    until camera_back "$n"; do
        escape_ends "$EXIT_TIMEOUT" "start $n" "$WORK/stderr-$n.txt"
        [ "$n" -lt 3 ] || fail "CamU did not come back at $n starts in a row: the checks that read it cannot run"
        n=$((n + 1))
    done
    first=$n

    lag_case "turning beside a still encoder" "B $B 2000 0 0" 20000
    lag_case "turning beside one at 250 reports a second" "B $B 2000 250 0" 30000
    from=$(mark)
    devices "A $A 5000 100 0" "B $B 2000 100 0"
    wait_focus 5000 "$from"
    check_values "both still again" 5000 2000 0.3

    # The spare comes up on the old encoder's path once the program has let that path go.
    # From its unplug on, CamU keeps E6614103E7's last position.
    from=$(mark)
    devices "B $B 2000 100 0"
    closed /dev/hidraw0 || fault "the program did not close the handle of the unplugged E6614103E7"
    devices "B $B 2000 100 0" "SPARE $SPARE 7000 100 0"
    opened /dev/hidraw0 SPARE || fail "the spare did not come up on /dev/hidraw0: $(cat "$HID/paths")"
    check_values "E6614103E7 unplugged, the spare on its old path" 5000 2000 0.5 "$from"

    from=$(mark)
    devices "B $B 2000 100 0" "SPARE $SPARE 7000 100 0" "A $A 5500 100 0"
    opened /dev/hidraw2 A || fail "E6614103E7 did not come back on /dev/hidraw2: $(cat "$HID/paths")"
    wait_focus 5500 "$from"
    check_values "E6614103E7 back on /dev/hidraw2" 5500 2000 0.3

    devices "B $B 2000 100 0" "SPARE $SPARE 7000 100 0" "A $A 5500 100 0" "N3 - 8000 100 0" "N4 - 9000 100 0"
    opened /dev/hidraw3 N3 && opened /dev/hidraw4 N4 || fail "the encoders without serial did not come up: $(cat "$HID/paths")"
    sleep 0.7
    shot encoders

    # The status button of the first row: E6614103E7's, the source CamU's focus names.
    : >>"$HID/writes.log"
    before=$(wc -l <"$HID/writes.log")
    xdotool mousemove --window "$WID" $STATUS_X $STATUS_ROW1_Y click 1
    sleep 0.5
    shot flashed
    flashed=$(tail -n +$((before + 1)) "$HID/writes.log" | awk '{ printf "%s on %s: %s; ", $2, $3, $4 }')
    if [ "$flashed" = "A on /dev/hidraw2: 00ff80ffff; " ]; then
        echo "status button of E6614103E7's row: the flash command went to E6614103E7 on /dev/hidraw2"
    else
        fault "status button of E6614103E7's row: the writes were \"$flashed\", not one flash to E6614103E7 on /dev/hidraw2 (see $WORK/flashed.png)"
    fi

    # "Blackout" in the Menu window: one blackout command to every encoder plugged.
    before=$(wc -l <"$HID/writes.log")
    xdotool mousemove --window "$WID" $BLACKOUT click 1
    sleep 0.5
    blackout=$(tail -n +$((before + 1)) "$HID/writes.log" | awk '{ print $2 " on " $3 ": " $4 }' | sort | paste -sd ';' -)
    want=$(printf '%s on %s: 00ff20ffff\n' A /dev/hidraw2 B /dev/hidraw1 N3 /dev/hidraw3 N4 /dev/hidraw4 SPARE /dev/hidraw0 | sort | paste -sd ';' -)
    if [ "$blackout" = "$want" ]; then
        echo "\"Blackout\": one blackout command to each of the five encoders"
    else
        fault "\"Blackout\": the writes were \"$blackout\", not \"$want\""
    fi

    save_settings "" "$WORK/fixture.xml" 3
    sleep 0.3
    cp "$SETTINGS" "$WORK/saved.xml"

    # An encoder whose node the user may not open, as without the udev rule: the program tries
    # it once a second and says why once, pointing to the rule; let in, it opens with nothing
    # more said.
    plugged5=("B $B 2000 100 0" "SPARE $SPARE 7000 100 0" "A $A 5500 100 0" "N3 - 8000 100 0" "N4 - 9000 100 0")
    out="$WORK/stdout-$first.txt"
    why="Failed to open a device with path '/dev/hidraw5': Permission denied - this user may not open the encoder: install the udev rule packaging/udev/70-oakhollow.rules and re-plug it (README, \"USB encoders without root\")"
    devices "${plugged5[@]}" "D SN-DENIED 4000 100 0 denied"
    start=$(now)
    until [ "$(grep -cxF 'Failed to open device: /dev/hidraw5' "$out")" -ge 3 ]; do
        less_than "$(elapsed "$start")" $((WAIT + 2)) || break
        sleep 0.1
    done
    tries=$(grep -cxF 'Failed to open device: /dev/hidraw5' "$out")
    said=$(grep -cxF "$why" "$out")
    if [ "$tries" -ge 3 ] && [ "$said" = 1 ] && [ "$(grep -c '/dev/hidraw5' "$out")" = $((tries + 1)) ]; then
        echo "an encoder the user may not open: $tries failed opens, the reason said once with the way to the udev rule"
    else
        fault "an encoder the user may not open: $tries failed opens, the reason line $said times (want 3 or more, and once); the program's lines on it: $(grep '/dev/hidraw5' "$out" | sort | uniq -c | tr '\n' ';')"
    fi
    lines=$(wc -l <"$out")
    devices "${plugged5[@]}" "D SN-DENIED 4000 100 0"
    opened /dev/hidraw5 D || fault "the encoder let in did not open: $(cat "$HID/paths")"
    sleep 1.5  # one more enumerator pass
    new=$(tail -n +$((lines + 1)) "$out" | grep -e '^usage ' -e 'hidraw' -e 'udev')
    if [ "$new" = "$(printf 'usage 65280\nDevice opened: /dev/hidraw5')" ]; then
        echo "the encoder let in: \"Device opened: /dev/hidraw5\" and nothing more"
    else
        fault "the encoder let in: the program said \"$(printf '%s' "$new" | tr '\n' ';')\", not only its usage and \"Device opened: /dev/hidraw5\""
    fi
    escape_ends "$EXIT_TIMEOUT" "start $first" "$WORK/stderr-$first.txt"

    python3 "$WORK/settings_summary.py" "$WORK/saved.xml" >"$WORK/saved-summary.txt" || fail "the saved file does not parse"
    grep '^encoder: ' "$WORK/saved-summary.txt" >"$WORK/sources.txt"
    printf 'encoder: %s\n' "None 0" "$A 1" "$B 2" "$SPARE 0" "/dev/hidraw3 0" "/dev/hidraw4 0" | sort >"$WORK/sources-expected.txt"
    # "encoder: NAME MAP" lines as "NAME" (map MAP), ...; an empty name shows as "".
    listing() { awk '{ at = match($0, / [^ ]*$/); printf "%s\"%s\" (map %s)", (NR > 1 ? ", " : ""), substr($0, 10, at - 10), substr($0, at + 1) }' "$1"; }
    if sort "$WORK/sources.txt" | cmp -s - "$WORK/sources-expected.txt"; then
        echo "sources: each encoder once, the spare and the two without serial by their own names: $(listing "$WORK/sources.txt")"
    else
        fault "the sources listed are $(listing "$WORK/sources.txt"), not $(listing "$WORK/sources-expected.txt") in any order"
    fi
    grep -qx 'camera: CamU 1 2 0' "$WORK/saved-summary.txt" || fault "the saved camera is \"$(grep '^camera' "$WORK/saved-summary.txt")\", not \"camera: CamU 1 2 0\""

    # ---- The further starts.
    for n in $(seq $((first + 1)) "$STARTS"); do
        camera_back "$n"
        escape_ends "$EXIT_TIMEOUT" "start $n" "$WORK/stderr-$n.txt"
    done

    if [ "${#FAULTS[@]}" -gt 0 ]; then
        echo "${#FAULTS[@]} check(s) failed:" >&2
        printf '  %s\n' "${FAULTS[@]}" >&2
        exit 1
    fi
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare usb "${1:-}" xdotool xwininfo import python3 nm cmp
SELF=$(readlink -f "$0")
STANDIN="$(dirname "$BIN")/libhidapi_standin.so"
[ -f "$STANDIN" ] || fail "no stand-in HID library at $STANDIN (built with the end-to-end tests)"
cp "$STANDIN" "$WORK/" || fail "cannot copy the stand-in into $WORK"
# The stand-in must define every hid_* function the program takes from the library: one it
# lacked would come from the real library, which knows none of the stand-in's handles.
missing=$(comm -23 <(nm -D --undefined-only "$BIN" | awk '$2 ~ /^hid_/ { print $2 }' | sort) \
                   <(nm -D --defined-only "$STANDIN" | awk '$3 ~ /^hid_/ { print $3 }' | sort))
[ -z "$missing" ] || fail "the stand-in lacks what the program imports: $missing"
e2e_support encoder_data_receiver.py settings_summary.py
rm -f "$WORK/data/settings.xml"
mkdir -p "$WORK/data/lensmaps"
# Points every 500 from 0 to 10000 on a line: the monotone spline is that line between the
# second point and the last but one, where every position the test checks lies.
awk -v d="$WORK/data/lensmaps" 'BEGIN {
    for (r = 0; r <= 10000; r += 500) { raw = raw "," r; focus = focus "," r / 10; iris = iris "," r / 1000 + 1 }
    print "0" raw "\n0" focus > (d "/focus.csv"); print "0" raw "\n0" iris > (d "/iris.csv") }' ||
    fail "cannot write the lens maps"
cat >"$WORK/fixture.xml" <<EOF
<settings><outputrate>$RATE</outputrate><delayms>0</delayms><ipAddress>127.0.0.1</ipAddress></settings>
<mirva2></mirva2>
<osc></osc>
<cameras>
  <camera><name>CamU</name><focus>1</focus><iris>2</iris><zoom>0</zoom></camera>
</cameras>
<encoders>
  <encoder><name>None</name><map>0</map></encoder>
  <encoder><name>$A</name><map>1</map></encoder>
  <encoder><name>$B</name><map>2</map></encoder>
</encoders>
EOF
e2e_run_inside "$SELF" "USB encoders test"
