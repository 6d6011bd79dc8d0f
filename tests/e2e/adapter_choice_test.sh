#!/usr/bin/env bash
# End-to-end check of the network adapter choice in the real program, under Xvfb, inside a
# private network namespace, on a host that looks like a machine with a second adapter:
#
#   adapter_choice_test.sh /path/to/bin/MirvaServer
#
# Inside the namespace the script enters a mount and a UTS namespace of its own, names the host
# "stage-two" and binds a hosts file of its own over /etc/hosts ("stage-two" is 127.0.0.2) and a
# resolv.conf naming 127.0.0.1 only, so the program's adapter list is "127.0.0.1", "127.0.0.2".
# (With 127.0.0.1/8 on loopback every 127.x.y.z address is local: a socket bound to 127.0.0.2
# sends from it.) One run per saved "ipAddress" in "settings.xml", each with a stand-in Mirva 2
# source (tests/support/mirva2_standin.py, raw value 4321) and a receiver on the group
# (tests/support/encoder_data_receiver.py, which logs each sender's address):
#   - "127.0.0.2", the crew's choice: one console line names it as the interface the group is
#     sent from and joined on, a loopback one, every "encoder_data" on the group comes from
#     127.0.0.2, and once the camera's focus is picked (mouse, Cameras window) the stand-in's
#     reading reaches the group;
#   - "0.0.0.0", "127.0.0.1" and "127.0.0.3" (local, but not listed): all interfaces as before,
#     no such line, every "encoder_data" from 127.0.0.1, the reading reaches the group too.
# Then loopback keeps 127.0.0.1/32 alone, so that no interface holds 127.0.0.2 (a stale hosts
# entry, an adapter not up yet), and the camera's source is saved by its name instead of picked:
#   - "127.0.0.2" that no interface holds: one line says it is not used and why, the group is
#     sent and joined on all interfaces ("listening on 0.0.0.0"), from 127.0.0.1, the reading
#     reaches the group;
#   - "127.0.0.2" added as 127.0.0.2/32 before the start and deleted while the server sends: the
#     group comes from 127.0.0.2 until then and again, from 127.0.0.1, within about a second
#     (at most 1.5 s here), with one line; then every "encoder_data" comes from 127.0.0.1, and a
#     new reading of the stand-in reaches the group (the listener joined again).
# Every run: the start leaves the file as it was, no socket call fails, and Escape ends the
# program with exit code 0. Screenshots, logs and the program's output stay in the temporary
# folder, whose path is printed.
set -u

TITLE='Mirva Server 2.6.1'
HOST=stage-two
RAW=4321
RAW_AFTER=4322
MAP_TIMEOUT=30
EXIT_TIMEOUT=5
BACK_LIMIT=1.5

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

    # The cases change loopback's addresses: only in a namespace that has nothing else.
    [ "$(ip -o link show | awk -F': ' '{ print $2 }')" = lo ] ||
        fail "not inside a private network namespace with loopback only"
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
    # first_from LOG ADDRESS TIME: the receipt time of CamA's first group datagram from ADDRESS
    # after TIME; empty when there is none.
    first_from() {
        awk -F'\t' -v a="$2" -v t="$3" '$2 == "group" && $3 == "CamA" && $5 == a && $1 > t { print $1; exit }' "$1"
    }
    # network_errors FILE: the failed socket calls that the program reported in FILE.
    network_errors() { grep -E 'EADDRNOTAVAIL|ENETUNREACH|ENODEV|EINVAL' "$1"; }

    # run_case NAME SAVED FROM [LINE [THEN]]: SAVED is the "ipAddress" in the file, FROM the
    # address the group's datagrams must come from, LINE the console's one line about the group
    # (none when empty), THEN a function called with NAME and the case's folder while the
    # program still runs, after the checks of every case.
    run_case() {
        local name=$1 saved=$2 from=$3 line=${4:-} then=${5:-} out="$WORK/$1" listening=0.0.0.0 lines
        [ "$from" = 127.0.0.1 ] || listening=$from
        mkdir -p "$out"
        rm -f "$WORK/imgui.ini"
        if [ "$PICK" = mouse ]; then
            cat >"$SETTINGS" <<EOF
<settings><outputrate>100</outputrate><delayms>0</delayms><ipAddress>$saved</ipAddress></settings>
<cameras>
  <camera><name>CamA</name><focus>0</focus><iris>0</iris><zoom>0</zoom></camera>
</cameras>
EOF
        else
            cat >"$SETTINGS" <<EOF
<settings><outputrate>100</outputrate><delayms>0</delayms><ipAddress>$saved</ipAddress></settings>
<cameras>
  <camera><name>CamA</name><focus>1</focus><iris>0</iris><zoom>0</zoom></camera>
</cameras>
<encoders>
  <encoder><name>None</name><map>0</map></encoder>
  <encoder><name>E2ELens@127.0.0.1</name><map>0</map></encoder>
</encoders>
EOF
        fi
        cp "$SETTINGS" "$out/fixture.xml"

        echo "$RAW" >"$out/raw"
        start_receiver "$name" "$out/encoder_data.log"
        python3 "$WORK/mirva2_standin.py" E2ELens "@$out/raw" "$out/standin.log" 2>"$out/standin.err" &
        SOURCE_PID=$!

        ./MirvaServer >"$out/stdout.txt" 2>"$out/stderr.txt" &
        APP_PID=$!
        wait_shown "$APP_PID" "$MAP_TIMEOUT" "$out/stderr.txt" "$name"
        xdotool windowfocus "$WID" 2>/dev/null
        cmp -s "$out/fixture.xml" "$SETTINGS" || fail "$name: the start changed settings.xml"

        grep -qx 'NetworkAdapterSelector:: Host name is stage-two.' "$out/stdout.txt" ||
            fail "$name: the program did not see the host name $HOST"
        lines=$(grep '^Mirva 2 group' "$out/stdout.txt")
        [ "$lines" = "$line" ] || fail "$name: the console's lines on the group are \"$lines\", not \"$line\""
        grep -qx "listening on $listening" "$out/stdout.txt" || fail "$name: no line \"listening on $listening\""

        if [ "$PICK" = mouse ]; then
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
        fi
        wait_seen "$out/encoder_data.log" "$RAW" ||
            fail "$name: the stand-in's reading $RAW never reached the group (see $WORK/$name-combo.png)"
        sleep 0.3
        local senders
        senders=$(group_from "$out/encoder_data.log" CamA | tr '\n' ' ')
        [ "$senders" = "$from " ] || fail "$name: encoder_data on the group came from ${senders:-nowhere}, not only from $from"
        ! network_errors "$out/stderr.txt" >/dev/null || fail "$name: a socket call failed: $(network_errors "$out/stderr.txt")"
        echo "$name: saved \"$saved\": encoder_data on the group from $from, the stand-in's $RAW among it"

        [ -z "$then" ] || "$then" "$name" "$out"
        escape_ends "$EXIT_TIMEOUT" "$name" "$out/stderr.txt"
        kill_left "$RECEIVER_PID" "$SOURCE_PID"
        wait "$RECEIVER_PID" "$SOURCE_PID" 2>/dev/null
        RECEIVER_PID= SOURCE_PID=
    }

    # address_goes NAME FOLDER: deletes 127.0.0.2 while the program sends the group from it.
    address_goes() {
        local name=$1 out=$2 gone first back moved count senders
        local gone_line="Mirva 2 group 236.12.12.12 sent and joined on all interfaces from now on: adapter 127.0.0.2 is gone from this machine"
        gone=$(now)
        ip addr del 127.0.0.2/32 dev lo || fail "$name: cannot delete 127.0.0.2"
        for _ in $(seq 1 100); do
            first=$(first_from "$out/encoder_data.log" 127.0.0.1 "$gone")
            [ -n "$first" ] && break
            sleep 0.05
        done
        [ -n "$first" ] || fail "$name: no encoder_data on the group from 127.0.0.1 within 5 s of the address going"
        back=$(awk -v a="$first" -v b="$gone" 'BEGIN { printf "%.3f", a - b }')
        less_than "$back" "$BACK_LIMIT" ||
            fail "$name: the group came back $back s after the address went, not within $BACK_LIMIT s"
        # The listener moved too: a new reading of the stand-in reaches the group.
        echo "$RAW_AFTER" >"$out/raw"
        wait_seen "$out/encoder_data.log" "$RAW_AFTER" ||
            fail "$name: the stand-in's new reading $RAW_AFTER never reached the group"
        sleep 0.5
        moved=$(awk -F'\t' -v t="$first" '$2 == "group" && $3 == "CamA" && $1 >= t' "$out/encoder_data.log")
        senders=$(printf '%s\n' "$moved" | awk -F'\t' '{ print $5 }' | sort -u | tr '\n' ' ')
        [ "$senders" = "127.0.0.1 " ] || fail "$name: after the move encoder_data came from ${senders:-nowhere}"
        count=$(printf '%s\n' "$moved" | wc -l)
        [ "$count" -ge 30 ] || fail "$name: only $count encoder_data on the group since the move"
        [ "$(grep -c '^Mirva 2 group' "$out/stdout.txt")" = 2 ] && [ "$(grep -cxF "$gone_line" "$out/stdout.txt")" = 1 ] ||
            fail "$name: not one line \"$gone_line\" (console: $(grep '^Mirva 2 group' "$out/stdout.txt"))"
        ! network_errors "$out/stderr.txt" >/dev/null || fail "$name: a socket call failed: $(network_errors "$out/stderr.txt")"
        echo "$name: 127.0.0.2 deleted: the group from 127.0.0.1 again $back s later, the stand-in's $RAW_AFTER among it"
    }

    # How CamA gets the stand-in's source: picked with the mouse, or saved by its name (it waits
    # for the source to report), which is quicker.
    PICK=mouse
    chosen_line="Mirva 2 group 236.12.12.12 sent from and joined on interface 127.0.0.2, a loopback interface: the group reaches this machine only"
    run_case chosen 127.0.0.2 127.0.0.2 "$chosen_line"
    run_case all 0.0.0.0 127.0.0.1
    run_case loopback 127.0.0.1 127.0.0.1
    run_case unlisted 127.0.0.3 127.0.0.1

    PICK=settings
    # 127.0.0.1/32 alone: the rest of 127.0.0.0/8 is nobody's. The multicast route is set again,
    # as its source address was deleted and added.
    { ip addr add 127.0.0.1/32 dev lo && ip addr del 127.0.0.1/8 dev lo &&
        ip route replace 224.0.0.0/4 dev lo src 127.0.0.1; } || fail "cannot give loopback 127.0.0.1/32 alone"
    run_case unheld 127.0.0.2 127.0.0.1 \
        "Mirva 2 group 236.12.12.12 sent and joined on all interfaces: adapter 127.0.0.2 is not used, no interface of this machine holds it"
    ip addr add 127.0.0.2/32 dev lo || fail "cannot add 127.0.0.2/32 to loopback"
    run_case gone 127.0.0.2 127.0.0.2 "$chosen_line" address_goes
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: prepare the folder, enter the namespace and the display.
# ---------------------------------------------------------------------------
e2e_prepare adapter "${1:-}" xdotool xwininfo import python3 hostname mount getent ip
SELF=$(readlink -f "$0")
e2e_support encoder_data_receiver.py mirva2_standin.py
printf '127.0.0.1\tlocalhost\n127.0.0.2\t%s\n' "$HOST" >"$WORK/hosts"
printf 'nameserver 127.0.0.1\n' >"$WORK/resolv.conf"
e2e_run_inside "$SELF" "adapter choice test"
