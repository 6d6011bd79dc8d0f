#!/usr/bin/env bash
# Runs a command in a private network namespace that has only loopback, with the multicast
# route on it, so nothing the server or a test sends can leave this machine.
exec unshare -rn sh -c 'ip link set lo up; ip link set lo multicast on; ip route add 224.0.0.0/4 dev lo src 127.0.0.1; exec "$@"' sh "$@"
