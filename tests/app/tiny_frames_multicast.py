#!/usr/bin/env python3
"""A multicast sender that announces G.711, then apt-X, each with frames of
one byte, for a second, and after each PCM (48 kHz stereo, a 1000 Hz tone at
a quarter of full scale) for a few seconds. A control application makes
station B a receiver of the group; B must stay in its session and play the
PCM tone after each of the odd announcements. Written from the protocol
tables alone.
Usage: tiny_frames_multicast.py SENDER_IP RECEIVER_IP RIP_PORT GROUP PORT"""
import math
import struct
import sys
import time

from hostile_multicast import Reports, announcement, become_receiver, fail, failures, group_sender, stop
from rip_client import connect

PCM, ALAW, APTX = 1, 2, 256
PIECE_S = 0.02  # one datagram of audio every 20 ms, at the pace of real time
PCM_SECONDS = 5.0  # MulticastStationsTest judges stretches of this length
DATAGRAM_BYTES = 1024


def tone_piece(start_frame, frames):
    """Stereo 16-bit samples of the 1000 Hz tone, both channels alike."""
    out = bytearray()
    for i in range(start_frame, start_frame + frames):
        v = int(round(0.25 * 32767 * math.sin(2 * math.pi * 1000 * i / 48000)))
        out += struct.pack("<hh", v, v)
    return bytes(out)


def send_for(sock, target, seconds, make_piece):
    """Audio pieces at the pace of real time, the format announced again
    every second as a sender does."""
    start = time.monotonic()
    n = 0
    while n * PIECE_S < seconds:
        wait = start + n * PIECE_S - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        if n % 50 == 0:
            sock.sendto(make_piece.announce, target)
        piece = make_piece(n)
        for at in range(0, len(piece), DATAGRAM_BYTES):  # datagrams of the size a sender uses
            sock.sendto(piece[at:at + DATAGRAM_BYTES], target)
        n += 1


class Piece:
    def __init__(self, announce, make):
        self.announce, self.make = announce, make

    def __call__(self, n):
        return self.make(n)


def main():
    receiver_ip, rip_port, group, port = sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    b = Reports(connect(rip_port, receiver_ip))
    if not become_receiver(b, group, port):
        return 1

    sender = group_sender()
    target = (group, port)
    frames = int(48000 * PIECE_S)
    pcm = Piece(announcement(PCM, 1536000, 48000, 20, 4608), lambda n: tone_piece(n * frames, frames))
    odd = [Piece(announcement(ALAW, 64000, 8000, 10, 1), lambda n: b"\xd5" * 160),
           Piece(announcement(APTX, 384000, 48000, 20, 1), lambda n: bytes(960))]
    for first in odd:
        send_for(sender, target, 1.0, first)
        send_for(sender, target, PCM_SECONDS, pcm)
        b.follow(lambda: False, 0.1)
    sender.close()
    print("B's states", b.states, flush=True)
    if b.states[b.states.index(50):] != [50]:
        fail(f"B left its session: {b.states}")
    stop((b,))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
