#!/usr/bin/env python3
"""A control application drives a real station: it asks station A (its
remote-control port) to call station B over TCP, follows the reports until
the call is up, checks them, lets the call run, and hangs up. With B's
remote-control port it also checks B's report of A's identity. Written from
the protocol tables alone.

With --calls, one call per case, one after the other, each placed as soon
as the last one is over; the sound each station's device played in a call
(played.raw in its folder, written when the device closes at the end of the
call) is moved to NAME.played there.

Usage: rip_two_stations.py RIP_PORT FAR_TCP_PORT [CODING BIT_RATE RATE MODE HOLD_S [FAR_RIP_PORT]]
       rip_two_stations.py RIP_PORT FAR_TCP_PORT --calls HOLD_S FAR_RIP_PORT DIR_A DIR_B CASE...
  CASE: name,coding,bit_rate,sample_rate,device_mode"""
import os
import socket
import struct
import sys
import time

from rip_client import (CONNECTION_ERROR, CONNECTION_INFO, DECODER_FORMAT, ENCODER_FORMAT, IDENTITY, MAKE_CONNECTION,
                        NETWORK, REMOTE_IDENTITY, SET_ENCODER, STATE, connect, hang_up, read, send, text,
                        wait_played)




def call(sock, far_rip, far_port, coding, bit_rate, rate, mode, hold, failures):
    send(sock, SET_ENCODER, struct.pack("<4I", coding, bit_rate, rate, mode))
    send(sock, MAKE_CONNECTION, struct.pack("<I80sIIIII", NETWORK, b"127.0.0.1", far_port, 0, 10, 0, 0))
    seen = {}
    states = []
    deadline = time.time() + 40
    while time.time() < deadline and not (50 in states and REMOTE_IDENTITY in seen and DECODER_FORMAT in seen):
        try:
            command, body = read(sock)
        except OSError as e:
            failures.append(f"states {states}, then no report: {e}")
            return
        if command == STATE:
            states.append(struct.unpack("<I", body)[0])
        else:
            seen[command] = body
    print("states", states)
    if states[:1] != [32] or 48 not in states or 50 not in states:
        failures.append(f"states {states}")
    if CONNECTION_INFO not in seen or struct.unpack_from("<I", seen[CONNECTION_INFO])[0] != NETWORK:
        failures.append("connection report")
    if ENCODER_FORMAT not in seen or struct.unpack("<4I", seen[ENCODER_FORMAT])[:3] != (coding, bit_rate, rate):
        failures.append(f"encoder report {seen.get(ENCODER_FORMAT)!r}")
    if DECODER_FORMAT not in seen or struct.unpack("<4I", seen[DECODER_FORMAT])[0] != coding:
        failures.append(f"decoder report {seen.get(DECODER_FORMAT)!r}")
    if REMOTE_IDENTITY not in seen or text(seen[REMOTE_IDENTITY][0:40]) != "Studio B":
        failures.append(f"remote identity {seen.get(REMOTE_IDENTITY)!r}")

    if far_rip is not None:
        far_seen = {}
        deadline = time.time() + 20
        while time.time() < deadline and text(far_seen.get(REMOTE_IDENTITY, b"")[0:40]) != "Studio A":
            command, body = read(far_rip)
            far_seen[command] = body
        if text(far_seen.get(REMOTE_IDENTITY, b"")[0:40]) != "Studio A":
            failures.append(f"far remote identity {far_seen.get(REMOTE_IDENTITY)!r}")
    time.sleep(hold)  # real time: the call carries its audio for the hold
    # The stop arms the station's 1 s hang-up repeat: the next call, placed at
    # once, must outlive it.
    hang_up(sock, failures)


def keep_played(station_dir, name, since, failures):
    """Waits until the device has written what it played in this call and
    moves it aside."""
    path = os.path.join(station_dir, "played.raw")
    if not wait_played(path, since):
        failures.append(f"the device in {station_dir} wrote nothing")
        return
    os.replace(path, os.path.join(station_dir, name + ".played"))


def main():
    rip_port, far_port = int(sys.argv[1]), int(sys.argv[2])
    hold, far_rip, dirs, cases = 0.0, None, (), [("", 1, 768000, 48000, 10)]
    if len(sys.argv) > 3 and sys.argv[3] == "--calls":
        hold, far_rip, dirs = float(sys.argv[4]), connect(int(sys.argv[5])), sys.argv[6:8]
        cases = [(name, *(int(v) for v in numbers)) for name, *numbers in (c.split(",") for c in sys.argv[8:])]
    elif len(sys.argv) > 7:
        cases = [("", *(int(v) for v in sys.argv[3:7]))]
        hold = float(sys.argv[7])
        far_rip = connect(int(sys.argv[8])) if len(sys.argv) > 8 else None
    sock = connect(rip_port)
    failures = []
    # The first report comes with the station's first poll, once its window
    # runs: a slow start-up (a checked build on a busy machine) is not a failure.
    sock.settimeout(90)
    command, body = read(sock)
    sock.settimeout(30)
    if command != STATE:
        failures.append(f"first message {command:#x}")

    send(sock, IDENTITY)
    command, body = read(sock)
    if command != IDENTITY or text(body[4:24]) != "Velmora":
        failures.append("identity reply")

    for name, coding, bit_rate, rate, mode in cases:
        before = len(failures)
        call(sock, far_rip, far_port, coding, bit_rate, rate, mode, hold, failures)
        ended = time.time() - 1  # file times may be coarser than the clock
        for station_dir in dirs:
            keep_played(station_dir, name, ended, failures)
        failures[before:] = [f"{name}: {f}" if name else f for f in failures[before:]]
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
