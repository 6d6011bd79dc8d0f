#!/usr/bin/env python3
"""Stand-in for the companion program in the link tests.

Installed as <work dir>/ridovoraredovera-win32-x64/ridovoraredovera.exe. Beside itself it
writes:
  argv.txt      its command line, one argument a line
  fds.txt       the descriptors it inherited beyond 0, 1 and 2, one number a line
  received.log  every datagram that reaches 127.0.0.1:3003, one a line
  standin.info  "<control port> <pid>", written last, once both sockets are bound
Every datagram sent to the control port is forwarded unchanged to 127.0.0.1:3002, so a test
decides what the server receives. With a file "ignore_term" beside it, it ignores SIGTERM;
otherwise SIGTERM makes it write "terminated.txt" (the pid of its parent at that moment, so a
test sees who asked it to end) and exit.

Network encoders of its own: once a file "encoders.txt" is beside it (lines "ID VALUE"), it
connects each ID once ("connectReport") and then reports its VALUE every 50 ms
("encoderReport"), as the companion does for a network encoder; a test writes the file when
the encoders are to appear.
"""
import json
import os
import select
import signal
import socket
import sys
import time

here = os.path.dirname(os.path.abspath(sys.argv[0]))


def write_atomically(name, text):
    path = os.path.join(here, name)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


inherited = sorted(int(fd) for fd in os.listdir("/proc/self/fd") if int(fd) > 2)
# The listing's own descriptor is closed again by now; keep only those that still exist.
inherited = [fd for fd in inherited if os.path.exists("/proc/self/fd/%d" % fd)]
write_atomically("fds.txt", "".join("%d\n" % fd for fd in inherited))
write_atomically("argv.txt", "".join(a + "\n" for a in sys.argv))


def on_term(signum, frame):
    write_atomically("terminated.txt", "%d\n" % os.getppid())
    os._exit(0)


if os.path.exists(os.path.join(here, "ignore_term")):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
else:
    signal.signal(signal.SIGTERM, on_term)

commands = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
commands.bind(("127.0.0.1", 3003))
control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
control.bind(("127.0.0.1", 0))
write_atomically("standin.info", "%d %d\n" % (control.getsockname()[1], os.getpid()))

encoders_file = os.path.join(here, "encoders.txt")
encoders = None  # (id, value) once the file is there
next_report = 0.0


def report():
    global encoders, next_report
    if encoders is None:
        if not os.path.exists(encoders_file):
            return
        with open(encoders_file) as f:
            encoders = [tuple(line.split()) for line in f if len(line.split()) == 2]
        for encoder_id, _ in encoders:
            message = {"id": encoder_id, "type": "connectReport"}
            control.sendto(json.dumps(message).encode(), ("127.0.0.1", 3002))
    if time.monotonic() < next_report:
        return
    for encoder_id, value in encoders:
        message = {"id": encoder_id, "type": "encoderReport", "value": int(value)}
        control.sendto(json.dumps(message).encode(), ("127.0.0.1", 3002))
    next_report = time.monotonic() + 0.05


with open(os.path.join(here, "received.log"), "ab", buffering=0) as log:
    while True:
        report()
        ready, _, _ = select.select([commands, control], [], [], 0.05)
        for s in ready:
            data = s.recv(65536)
            if s is commands:
                log.write(data + b"\n")
            else:
                control.sendto(data, ("127.0.0.1", 3002))
