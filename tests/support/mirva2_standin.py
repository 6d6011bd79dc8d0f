#!/usr/bin/env python3
"""Stand-in Mirva 2 source for the end-to-end tests.

  mirva2_standin.py [OPTIONS] DEVICE_NAME RAW_VALUE LOG_FILE

Every 50 ms it sends one "zarn_encoder" reading of DEVICE_NAME with RAW_VALUE (and the
timecode "Free Run") to the group 236.12.12.12 port 60607, as a Mirva 2 encoder does. A
RAW_VALUE of the form @FILE is read from FILE before every reading, so that a test can turn
the "ring" while the stand-in runs. Every
"encoder_data" message that reaches the group on port 60608 goes to LOG_FILE as one line:
the camera name, a tab, focusRaw, a tab, focusMapped. It runs until it is killed. Run it
only inside a private network namespace with a multicast route on loopback.

Options, for sources that make themselves known late and in an order of the test's choice:
  --also NAME=RAW   one more device of this stand-in (repeatable), after DEVICE_NAME
  --wait-for FILE   send nothing until FILE exists
  --after SECONDS   then wait this long before the first reading
  --gap SECONDS     the devices start one after the other, this far apart (default 0)
  --reverse         and in the reverse order of the command line
  --all-values      LOG_FILE lines hold the camera name and, tab-separated, focusRaw,
                    irisRaw, focalLengthRaw (zoom), focusMapped, irisMapped, focalLengthMapped
"""
import argparse
import json
import os
import select
import socket
import struct
import sys
import time

GROUP = "236.12.12.12"
LOOPBACK = "127.0.0.1"

parser = argparse.ArgumentParser()
parser.add_argument("name")
parser.add_argument("raw")
parser.add_argument("log")
parser.add_argument("--also", action="append", default=[])
parser.add_argument("--wait-for")
parser.add_argument("--after", type=float, default=0.0)
parser.add_argument("--gap", type=float, default=0.0)
parser.add_argument("--reverse", action="store_true")
parser.add_argument("--all-values", action="store_true")
args = parser.parse_args()

devices = [(args.name, args.raw)] + [tuple(also.split("=", 1)) for also in args.also]
if args.reverse:
    devices.reverse()
log_path = args.log


def current_raw(raw_arg):
    if not raw_arg.startswith("@"):
        return int(raw_arg)
    with open(raw_arg[1:]) as source:
        return int(source.read().strip())


def reading(name, raw_arg):
    return json.dumps({"type": "zarn_encoder", "DeviceName": name, "RawValue": current_raw(raw_arg),
                       "Timecode": "Free Run"}, separators=(",", ":")).encode()


out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK))

data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
data.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
data.bind(("0.0.0.0", 60608))
data.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(LOOPBACK)))

for _, raw_arg in devices:
    current_raw(raw_arg)  # a bad argument ends the stand-in at once

if args.wait_for:
    while not os.path.exists(args.wait_for):
        time.sleep(0.05)
started = time.monotonic() + args.after

with open(log_path, "a", buffering=1) as log:
    next_send = 0.0
    while True:
        now = time.monotonic()
        if now >= next_send and now >= started:
            for position, (name, raw_arg) in enumerate(devices):
                if now < started + position * args.gap:
                    continue
                try:
                    out.sendto(reading(name, raw_arg), (GROUP, 60607))
                except ValueError:
                    pass  # the file is being rewritten: the next reading has the new value
            next_send = now + 0.05
        wait = max(0.0, next_send - time.monotonic(), started - time.monotonic())
        ready, _, _ = select.select([data], [], [], min(wait, 0.05))
        if not ready:
            continue
        try:
            message = json.loads(data.recv(65536).split(b"\0")[0])
            sample = message["encoder_data"]
            if args.all_values:
                keys = ["focusRaw", "irisRaw", "focalLengthRaw", "focusMapped", "irisMapped", "focalLengthMapped"]
                log.write("\t".join([sample["cameraName"]] + [str(sample[k]) for k in keys]) + "\n")
            else:
                log.write("%s\t%s\t%s\n" % (sample["cameraName"], sample["focusRaw"], sample["focusMapped"]))
        except (ValueError, KeyError, TypeError):
            continue
