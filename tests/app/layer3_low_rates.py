#!/usr/bin/env python3
"""Layer III calls at the lowest bit rates, placed by station A through its
remote control to a far end written from the wire format. Two channels at
8 kbit/s are less than the encoder's 8 kbit/s a channel: each such call must
end with an error and a text for the control application, never stand
connected and silent. The neighbours that the encoder can run (one channel
at 8 kbit/s, two at 16 kbit/s) must connect and send frames that mpg123
decodes to A's 1000 Hz tone. Then station B calls A as usual.
Usage: layer3_low_rates.py A_RIP_PORT A_CALL_PORT B_RIP_PORT"""
import math
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

from hostile_station import failures, fail, listener, network_request, normal_call
from rip_client import CONNECTION_ERROR, MAKE_CONNECTION, SET_ENCODER, STATE, STOP_CONNECTION, connect, read, send
from wire_peer import ControlFrameFilter

LAYER3 = 64
REFUSED = [(8000, 16000, 20), (8000, 22050, 21), (8000, 24000, 20)]
CARRIED = [(8000, 24000, 10), (16000, 24000, 20), (16000, 16000, 21)]
LISTEN_S = 4.0


def place(control, server, port, bit_rate, rate, mode):
    """A's call to our far end: A's reports and what it sent, control frames taken out."""
    send(control, SET_ENCODER, struct.pack("<4I", LAYER3, bit_rate, rate, mode))
    send(control, MAKE_CONNECTION, network_request(b"127.0.0.1", port))
    audio, states, error = bytearray(), [], None
    server.settimeout(10)
    try:
        peer, _ = server.accept()  # a call refused before it is placed never comes
        peer.settimeout(0.1)
    except socket.timeout:
        peer = None
    received = ControlFrameFilter()
    control.settimeout(0.1)
    deadline = time.time() + LISTEN_S
    while time.time() < deadline:
        try:
            data = peer.recv(65536) if peer else b""
            if data:
                audio += received.feed(data)
            elif peer:
                peer.close()
                peer = None
        except socket.timeout:
            pass
        except OSError:
            peer = None
        try:
            command, body = read(control)
            if command == STATE:
                states.append(struct.unpack("<I", body)[0])
            elif command == CONNECTION_ERROR:
                error = body[8:].split(b"\0", 1)[0].decode("latin-1")
        except socket.timeout:
            pass
    if peer:
        peer.close()
    control.settimeout(30)
    send(control, STOP_CONNECTION)
    while not states or states[-1] != 16:
        command, body = read(control)
        if command == STATE:
            states.append(struct.unpack("<I", body)[0])
        elif command == CONNECTION_ERROR:
            error = body[8:].split(b"\0", 1)[0].decode("latin-1")
    return bytes(audio), states, error


def tone_in(mp3, rate, channels):
    """mpg123's decoding of the frames, judged in 10 ms blocks of the first
    channel from the first block that holds the tone: the share of blocks
    whose 1000 Hz level lies within 3 dB of the median one, and where it is
    at least nine tenths of the block's power. Also the samples decoded and
    what mpg123 said."""
    with tempfile.TemporaryDirectory() as work:
        coded, pcm = os.path.join(work, "sent.mp3"), os.path.join(work, "sent.raw")
        open(coded, "wb").write(mp3)
        done = subprocess.run(["mpg123", "-q", "-e", "s16", "-s", coded], stdout=open(pcm, "wb"),
                              stderr=subprocess.PIPE)
        samples = open(pcm, "rb").read()
    values = struct.unpack(f"<{len(samples) // 2}h", samples[:len(samples) // 2 * 2])[::channels]
    block, w = rate // 100, 2 * math.pi * 1000 / rate
    levels = []
    for at in range(0, len(values) - block + 1, block):
        piece = values[at:at + block]
        c = sum(v * math.cos(w * i) for i, v in enumerate(piece))
        s = sum(v * math.sin(w * i) for i, v in enumerate(piece))
        tone = 2 * (c * c + s * s) / block / block  # mean power of the fitted tone
        total = sum(v * v for v in piece) / block
        levels.append((tone, total))
    first = next((i for i, (tone, _) in enumerate(levels) if tone > 1e4), len(levels))
    held = levels[first:]
    if not held:
        return 0.0, len(values), done.stderr.decode(errors="replace")
    median = sorted(tone for tone, _ in held)[len(held) // 2]
    good = sum(1 for tone, total in held if median / 2 <= tone <= 2 * median and tone >= 0.9 * total)
    return good / len(held), len(values), done.stderr.decode(errors="replace")


def main():
    a_rip, a_call, b_rip = (int(v) for v in sys.argv[1:4])
    server, port = listener()
    control = connect(a_rip)
    read(control)
    for bit_rate, rate, mode in REFUSED:
        audio, states, error = place(control, server, port, bit_rate, rate, mode)
        print(f"{bit_rate} bit/s at {rate} Hz, mode {mode}: states {states}, {len(audio)} bytes, error {error!r}",
              flush=True)
        if error is None or not error.strip():
            fail(f"{bit_rate} bit/s at {rate} Hz, mode {mode}: no error text")
        if 50 in states and not audio:
            fail(f"{bit_rate} bit/s at {rate} Hz, mode {mode}: connected and silent")
    for bit_rate, rate, mode in CARRIED:
        audio, states, error = place(control, server, port, bit_rate, rate, mode)
        channels = 1 if mode == 10 else 2
        share, samples, complaints = tone_in(audio, rate, channels)
        print(f"{bit_rate} bit/s at {rate} Hz, mode {mode}: states {states}, {len(audio)} bytes, error {error!r}; "
              f"mpg123: {samples} samples, the tone held in {100 * share:.1f} % of its 10 ms blocks {complaints!r}",
              flush=True)
        expected = bit_rate / 8 * (LISTEN_S - 2.0)  # the call's set-up and the encoder's start take the rest
        if 50 not in states or len(audio) < expected:
            fail(f"{bit_rate} bit/s at {rate} Hz, mode {mode}: {len(audio)} bytes sent, {expected:.0f} wanted")
        if share < 0.9:
            fail(f"{bit_rate} bit/s at {rate} Hz, mode {mode}: the tone held in {100 * share:.1f} % of the blocks")
    control.close()
    server.close()
    normal_call(b_rip, a_call, a_rip)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
