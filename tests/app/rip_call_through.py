#!/usr/bin/env python3
"""A control application places one TCP call from a station and watches it
for the given seconds while the test does what it likes to the link: it
prints "UP" once the call is connected (the moment the station's audio
starts), then fails on any other state or a connection error reported
meanwhile, hangs up and waits until both stations' devices have written
what they played. Written from the protocol tables alone.

Usage: rip_call_through.py RIP_PORT FAR_ADDRESS FAR_PORT CODING BIT_RATE RATE MODE CONNECTION_TYPE SECONDS DIR...
"""
import select
import struct
import sys
import time

from rip_client import (CONNECTION_ERROR, DECODER_FORMAT, MAKE_CONNECTION, NETWORK, SET_ENCODER, STATE, connect,
                        hang_up, read, send, wait_played)


def main():
    rip_port, far_address, far_port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    coding, bit_rate, rate, mode, connection_type = (int(v) for v in sys.argv[4:9])
    seconds, dirs = float(sys.argv[9]), sys.argv[10:]
    sock = connect(rip_port)
    sock.settimeout(90)
    command, _ = read(sock)
    sock.settimeout(30)
    failures = []
    send(sock, SET_ENCODER, struct.pack("<4I", coding, bit_rate, rate, mode))
    send(sock, MAKE_CONNECTION, struct.pack("<I80sIIIII", NETWORK, far_address.encode(), far_port, connection_type,
                                            0, 0, 0))
    states, decoding = [], False
    deadline = time.time() + 60
    while time.time() < deadline and not (50 in states and decoding):
        command, body = read(sock)
        if command == STATE:
            states.append(struct.unpack("<I", body)[0])
        elif command == DECODER_FORMAT:
            decoding = struct.unpack_from("<I", body)[0] != 0
        elif command == CONNECTION_ERROR:
            failures.append(f"connection error {struct.unpack_from('<II', body)} while starting")
    if 50 not in states or not decoding:
        failures.append(f"never connected: states {states}")
    else:
        print("UP", flush=True)
        end = time.time() + seconds
        while time.time() < end:  # real time: the call runs while the test works on its link
            if not select.select([sock], [], [], max(0.0, end - time.time()))[0]:
                continue
            command, body = read(sock)
            if command == STATE and struct.unpack("<I", body)[0] != 50:
                failures.append(f"state {struct.unpack('<I', body)[0]} during the call")
            elif command == CONNECTION_ERROR:
                failures.append(f"connection error {struct.unpack_from('<II', body)} during the call")
    hung_up = time.time() - 1  # file times may be coarser than the clock
    hang_up(sock, failures)
    for d in dirs:
        if not wait_played(d + "/played.raw", hung_up):
            failures.append(f"the device in {d} wrote nothing")
    for failure in failures:
        print("FAIL", failure, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
