#!/usr/bin/env python3
"""A control application asks a station, through its remote-control port, to
place one call, and follows its reports until the call is up (state 50) and
then until the station is idle again: someone else ends the call (the
operator's Stop on the far station or on this one). Exit 0 when both were
seen; with --up-only it exits 0 once the call is up and leaves it running.

Usage: rip_place_call.py RIP [--up-only] network ADDRESS PORT
       rip_place_call.py RIP [--up-only] isdn NUMBER
       rip_place_call.py RIP [--up-only] multicast GROUP PORT sender|receiver
  RIP: the remote-control port on this host, or HOST:PORT"""
import struct
import sys
import time

from rip_client import CONNECTION_ERROR, MAKE_CONNECTION, MESSAGE_ERROR, MULTICAST, NETWORK, SET_ENCODER, STATE, connect, read, send

ISDN = 0x20
SENDER, RECEIVER = 16, 32


def request(args):
    kind = args[0]
    if kind == "network":
        return (32, 128000, 48000, 20), struct.pack("<I80sIIIII", NETWORK, args[1].encode(), int(args[2]), 0, 10, 0, 0)
    if kind == "isdn":
        return (2, 64000, 8000, 10), struct.pack("<I40s40s", ISDN, args[1].encode(), b"")
    role = SENDER if args[3] == "sender" else RECEIVER
    return (32, 192000, 48000, 20), struct.pack("<I80sIIII", MULTICAST, args[1].encode(), int(args[2]), 0, 10, role)


def main():
    host, _, port = sys.argv[1].rpartition(":")
    args = sys.argv[2:]
    up_only = args[:1] == ["--up-only"]
    if up_only:
        args = args[1:]
    fmt, body = request(args)
    sock = connect(int(port), host=host or "127.0.0.1", timeout=180)
    send(sock, SET_ENCODER, struct.pack("<4I", *fmt))
    send(sock, MAKE_CONNECTION, body)
    states = []
    deadline = time.time() + 300
    while time.time() < deadline:
        command, payload = read(sock)
        if command != STATE:
            if command in (CONNECTION_ERROR, MESSAGE_ERROR):
                print("error report", hex(command), payload[:8].hex(), flush=True)
            continue
        states.append(struct.unpack("<I", payload)[0])
        print("states", states, flush=True)
        if 50 in states and (up_only or states[-1] == 16):
            if up_only:
                time.sleep(3600)  # the call runs until the test stops the station
            return 0
    print("the call never came up and ended:", states, flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
