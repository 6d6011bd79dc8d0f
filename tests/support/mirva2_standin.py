#!/usr/bin/env python3
"""Stand-in Mirva 2 source for the end-to-end tests.

  mirva2_standin.py DEVICE_NAME RAW_VALUE LOG_FILE

Every 50 ms it sends one "zarn_encoder" reading of DEVICE_NAME with RAW_VALUE (and the
timecode "Free Run") to the group 236.12.12.12 port 60607, as a Mirva 2 encoder does. A
RAW_VALUE of the form @FILE is read from FILE before every reading, so that a test can turn
the "ring" while the stand-in runs. Every
"encoder_data" message that reaches the group on port 60608 goes to LOG_FILE as one line:
the camera name, a tab, focusRaw, a tab, focusMapped. It runs until it is killed. Run it
only inside a private network namespace with a multicast route on loopback.
"""
import json
import select
import socket
import struct
import sys
import time

GROUP = "236.12.12.12"
LOOPBACK = "127.0.0.1"

name, raw_arg, log_path = sys.argv[1], sys.argv[2], sys.argv[3]


def current_raw():
    if not raw_arg.startswith("@"):
        return int(raw_arg)
    with open(raw_arg[1:]) as source:
        return int(source.read().strip())


def reading():
    return json.dumps({"type": "zarn_encoder", "DeviceName": name, "RawValue": current_raw(),
                       "Timecode": "Free Run"}, separators=(",", ":")).encode()


out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK))

data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
data.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
data.bind(("0.0.0.0", 60608))
data.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(LOOPBACK)))

current_raw()  # a bad argument ends the stand-in at once

with open(log_path, "a", buffering=1) as log:
    next_send = 0.0
    while True:
        now = time.monotonic()
        if now >= next_send:
            try:
                out.sendto(reading(), (GROUP, 60607))
            except ValueError:
                pass  # the file is being rewritten: the next reading has the new value
            next_send = now + 0.05
        ready, _, _ = select.select([data], [], [], max(0.0, next_send - time.monotonic()))
        if not ready:
            continue
        try:
            message = json.loads(data.recv(65536).split(b"\0")[0])
            sample = message["encoder_data"]
            log.write("%s\t%s\t%s\n" % (sample["cameraName"], sample["focusRaw"], sample["focusMapped"]))
        except (ValueError, KeyError, TypeError):
            continue
