#!/usr/bin/env python3
"""Receiver of "encoder_data" for the end-to-end tests.

  encoder_data_receiver.py LOG_FILE PORT...

Listens on 127.0.0.1 at every PORT (the unicast destinations a test gives the server) and on
the group 236.12.12.12 port 60608. Every "encoder_data" message goes to LOG_FILE as one line:
the time of receipt (seconds since the epoch), a tab, where it arrived ("group" or the port),
a tab, the camera name, a tab, focusRaw, a tab, the sender's address, and then, a tab before
each, irisRaw, focusMapped and irisMapped as they were sent. A datagram that is no
"encoder_data" message is logged with "?" as the name, so a test sees it. It writes "ready"
to LOG_FILE.ready once every socket is bound and runs until it is killed. Run it only inside a
private network namespace with a multicast route on loopback.
"""
import json
import select
import socket
import struct
import sys
import time

GROUP = "236.12.12.12"
GROUP_PORT = 60608
LOOPBACK = "127.0.0.1"

log_path, ports = sys.argv[1], [int(p) for p in sys.argv[2:]]

sockets = {}
for port in ports:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((LOOPBACK, port))
    sockets[s] = str(port)

group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
# A second at the highest rate, so a slow pass of this loop loses nothing.
group.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
group.bind(("0.0.0.0", GROUP_PORT))
group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(LOOPBACK)))
sockets[group] = "group"

with open(log_path + ".ready", "w") as ready:
    ready.write("ready\n")

with open(log_path, "a", buffering=1) as log:
    while True:
        readable, _, _ = select.select(list(sockets), [], [])
        for s in readable:
            data, sender = s.recvfrom(65536)
            received = time.time()
            try:
                sample = json.loads(data.split(b"\0")[0])["encoder_data"]
                name = sample["cameraName"]
                raw = sample["focusRaw"]
                values = [sample[k] for k in ("irisRaw", "focusMapped", "irisMapped")]
            except (ValueError, KeyError, TypeError):
                name, raw, values = "?", "?", ["?"] * 3
            log.write("%.6f\t%s\t%s\t%s\t%s\t%s\n" % (received, sockets[s], name, raw, sender[0],
                                                 "\t".join(map(str, values))))
