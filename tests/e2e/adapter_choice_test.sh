#!/usr/bin/env bash
# End-to-end check of the network adapter choice in the real program, under Xvfb, inside a
# private network namespace, on a host that looks like a machine with a second adapter:
#
#   adapter_choice_test.sh /path/to/bin/MirvaServer
#
# Inside the namespace the script enters a mount and a UTS namespace of its own, names the host
# "stage-two" and binds a hosts file of its own over /etc/hosts ("stage-two" is 127.0.0.2) and a
# resolv.conf naming 127.0.0.1 only, so the program's adapter list is "127.0.0.1", "127.0.0.2".
# (Every 127.x.y.z address is local on loopback: a socket bound to 127.0.0.2 sends from it.)
# One run per saved "ipAddress" in "settings.xml", each with a stand-in Mirva 2 source
# (tests/support/mirva2_standin.py, raw value 4321) and a receiver on the group
# (tests/support/encoder_data_receiver.py, which logs each sender's address):
#   - "127.0.0.2", the crew's choice: one console line names it as the interface the group is
#     sent from and joined on, every "encoder_data" on the group comes from 127.0.0.2, and
#     once the camera's focus is picked (mouse, Cameras window) the stand-in's reading reaches
#     the group;
#   - "0.0.0.0", "127.0.0.1" and "127.0.0.3" (local, but not listed): all interfaces as before,
#     no such line, every "encoder_data" from 127.0.0.1, the reading reaches the group too.
# Every run: the start leaves the file as it was, and Escape ends the program with exit code 0.
# Screenshots, logs and the program's output stay in the temporary folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
HOST=stage-two
RAW=4321
MAP_TIMEOUT=30
EXIT_TIMEOUT=5

# Client-area coordinates, from the first-use placement (Cameras at 4,396) and the 18-pixel
# GUI font, as in cameras_window_test.sh: row 0's focus combo and the second line of its list.
FOCUS_COMBO="280 524"
FOCUS_PICK="270 581"

. "$(dirname "$(readlink -f "$0")")/../support/e2e_lib.sh"

# ---------------------------------------------------------------------------
# Inside the network namespace and the X display: a mount and UTS namespace of its own.
# ---------------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    exec unshare -um bash "$(readlink -f "$0")" --renamed "$2"
fi

if [ "${1:-}" = "--renamed" ]; then
    e2e_inside "$2" APP_PID RECEIVER_PID SOURCE_PID
    SETTINGS="$WORK/data/settings.xml"

    hostname "$HOST" || fail "cannot set the host name"
    mount --bind "$WORK/hosts" /etc/hosts || fail "cannot bind the test's hosts file"
    mount --bind "$WORK/resolv.conf" /etc/resolv.conf || fail "cannot bind the test's resolv.conf"
    # The display's cookie is tied to the old host name: give it the wildcard family. Read
    # first, merged after: two xauth at once on one file wait for each other's lock.
    cookies=$(xauth -f "$XAUTHORITY" nlist) || fail "cannot read the display's cookie"
    printf '%s\n' "$cookies" | sed 's/^..../ffff/' | xauth -f "$XAUTHORITY" nmerge - ||
        fail "cannot make the display's cookie fit any host name"
    xdpyinfo >/dev/null 2>&1 || fail "the display does not answer under the new host name"
    [ "$(getent hosts "$HOST" | awk '{ print $1 }')" = 127.0.0.2 ] || fail "$HOST does not resolve to 127.0.0.2"

    # group_from LOG CAMERA: the sender addresses of CAMERA's group datagrams, one per line, sorted.
    group_from() { awk -F'\t' -v c="$2" '$2 == "group" && $3 == c { print $5 }' "$1" | sort -u; }
    seen() { awk -F'\t' -v r="$2" '$2 == "group" && $3 == "CamA" && $4 == r { found = 1 } END { exit !found }' "$1"; }
    wait_seen() {
        for _ in $(seq 1 150); do
            seen "$1" "$2" && return 0
            sleep 0.1
        done
        return 1
    }

    # run_case NAME SAVED FROM: SAVED is the "ipAddress" in the file, FROM the address the
    # group's datagrams must come from.
    run_case() {
        local name=$1 saved=$2 from=$3 out="$WORK/$1"
        mkdir -p "$out"
        rm -f "$WORK/imgui.ini"
        cat >"$SETTINGS" <<EOF
<settings><outputrate>100</outputrate><delayms>0</delayms><ipAddress>$saved</ipAddress></settings>
<cameras>
  <camera><name>CamA</name><focus>0</focus><iris>0</iris><zoom>0</zoom></camera>
</cameras>
EOF
        cp "$SETTINGS" "$out/fixture.xml"

        start_receiver "$name" "$out/encoder_data.log"
        python3 "$WORK/mirva2_standin.py" E2ELens "$RAW" "$out/standin.log" 2>"$out/standin.err" &
        SOURCE_PID=$!

        ./MirvaServer >"$out/stdout.txt" 2>"$out/stderr.txt" &
        APP_PID=$!
        wait_shown "$APP_PID" "$MAP_TIMEOUT" "$out/stderr.txt" "$name"
        xdotool windowfocus "$WID" 2>/dev/null
        cmp -s "$out/fixture.xml" "$SETTINGS" || fail "$name: the start changed settings.xml"

        grep -qx 'NetworkAdapterSelector:: Host name is stage-two.' "$out/stdout.txt" ||
            fail "$name: the program did not see the host name $HOST"
        local line="Mirva 2 group 236.12.12.12 sent from and joined on interface 127.0.0.2"
        if [ "$from" = 127.0.0.2 ]; then
            [ "$(grep -cx "$line" "$out/stdout.txt")" = 1 ] || fail "$name: no line \"$line\" on the console"
        else
            ! grep -q 'sent from and joined on' "$out/stdout.txt" || fail "$name: the console names an interface"
        fi

        wait_seen "$out/encoder_data.log" 0 || fail "$name: no encoder_data of CamA on the group"
        # Every new source record prints its value's label once: "None", then the stand-in's.
        # A hub pass lists it, a frame shows it.
        for _ in $(seq 1 150); do
            [ "$(grep -c '^Value##' "$out/stdout.txt")" -ge 2 ] && break
            sleep 0.1
        done
        [ "$(grep -c '^Value##' "$out/stdout.txt")" -ge 2 ] || fail "$name: the stand-in's source was not made"
        sleep 0.5
        click "$FOCUS_COMBO"
        shot "$name-combo"
        click "$FOCUS_PICK"
        wait_seen "$out/encoder_data.log" "$RAW" ||
            fail "$name: the stand-in's reading $RAW never reached the group (see $WORK/$name-combo.png)"
        sleep 0.3
        local senders
        senders=$(group_from "$out/encoder_data.log" CamA | tr '\n' ' ')
        [ "$senders" = "$from " ] || fail "$name: encoder_data on the group came from ${senders:-nowhere}, not only from $from"
        echo "$name: saved \"$saved\": encoder_data on the group from $from, the stand-in's $RAW among it"

        escape_ends "$EXIT_TIMEOUT" "$name" "$out/stderr.txt"
        kill_left "$RECEIVER_PID" "$SOURCE_PID"
        wait "$RECEIVER_PID" "$SOURCE_PID" 2>/dev/null
        RECEIVER_PID= SOURCE_PID=
    }

    run_case chosen 127.0.0.2 127.0.0.2
    run_case all 0.0.0.0 127.0.0.1
    run_case loopback 127.0.0.1 127.0.0.1
    run_case unlisted 127.0.0.3 127.0.0.1
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare adapter "${1:-}" xdotool xwininfo import python3 hostname mount getent
SELF=$(readlink -f "$0")
e2e_support encoder_data_receiver.py mirva2_standin.py
printf '127.0.0.1\tlocalhost\n127.0.0.2\t%s\n' "$HOST" >"$WORK/hosts"
printf 'nameserver 127.0.0.1\n' >"$WORK/resolv.conf"
e2e_run_inside "$SELF" "adapter choice test"
