#!/usr/bin/env python3
"""Anyone may send to a multicast group. A control application makes station
B a receiver of a group; then a stranger on the network sends the group
what a careless or hostile sender might: format frames announcing formats no
codec carries, frames cut short or with bad checksums, packets with absurd
lengths and plain garbage datagrams. B must stay in its session (state 50)
the whole time. Once the stranger is silent, station A sends its tone to the
group and B must report A's identity and format. Written from the protocol
tables alone.
Usage: hostile_multicast.py SENDER_IP RECEIVER_IP RIP_PORT GROUP PORT"""
import random
import socket
import struct
import sys
import time

from hostile_station import control_frame
from rip_client import (DECODER_FORMAT, MAKE_CONNECTION, REMOTE_IDENTITY, SET_ENCODER, STATE,
                        STOP_CONNECTION, connect, multicast_request, read, send, text)

SENDER, RECEIVER = 16, 32
HOSTILE_FORMATS = [(1, 16000000, 1000000, 20, 0), (1, 768000, -48000, 10, 0), (1000, 128000, 48000, 20, 0),
                   (0x7FFFFFFF, 128000, 48000, 20, 0), (256, 192000, 48000, 21, 384), (32, 128000, 7999, 20, 0),
                   (1, 768000, 48000, 10, 0x7FFFFFFF), (64, 129000, 48000, 21, 0), (32, 128000, 48000, 99, 384),
                   (-1, -1, -1, -1, -1)]
failures = []


def fail(what):
    print("FAIL", what, flush=True)
    failures.append(what)


def announcement(coding, bit_rate, sample_rate, mode, frame_bytes):
    return control_frame(10, struct.pack("<7i", coding, bit_rate, sample_rate, mode, frame_bytes, 16, 1) + bytes(44))


def hostile_datagrams(rng):
    for fmt in HOSTILE_FORMATS:
        yield announcement(*fmt)
    good = announcement(32, 192000, 48000, 20, 576)
    yield good[:40]                                   # cut short
    broken = bytearray(good)
    broken[20] ^= 0x55                                # checksum no longer holds
    yield bytes(broken)
    head = bytearray(control_frame(20, bytes(8)))
    head[8:12] = struct.pack("<I", 0x7FFFFFF0)        # claims more than any buffer
    yield bytes(head)
    yield b"\xff\x10" + struct.pack("<HH", 16, 0xFFFF) + bytes(40)  # a peer packet too long to be one
    yield b"\xff\x70" + struct.pack("<HI", 288, 1000000) + bytes(300)  # PCM packet at 1 MHz
    for _ in range(20):
        yield bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 1400)))


class Reports:
    def __init__(self, sock):
        self.sock, self.states, self.seen = sock, [], {}

    def follow(self, done, seconds):
        deadline = time.time() + seconds
        self.sock.settimeout(0.2)
        while time.time() < deadline and not done():
            try:
                command, body = read(self.sock)
            except socket.timeout:
                continue
            if command == STATE:
                self.states.append(struct.unpack("<I", body)[0])
            elif command != DECODER_FORMAT or struct.unpack_from("<I", body)[0] != 0:
                self.seen[command] = body


def become_receiver(b, group, port):
    """B, told through its remote control, receives the group; False when it never did."""
    b.follow(lambda: b.states, 20)
    send(b.sock, MAKE_CONNECTION, multicast_request(group, port, RECEIVER))
    b.follow(lambda: 50 in b.states, 20)
    if 50 not in b.states:
        fail(f"B never became a receiver: {b.states}")
        return False
    return True


def group_sender():
    """A socket that sends to a group on this network only."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    return sock


def stop(reports):
    """Ends each station's session through its remote control; each must be idle after."""
    for r in reports:
        send(r.sock, STOP_CONNECTION)
        r.follow(lambda: r.states[-1] == 16, 20)
        if r.states[-1] != 16:
            fail(f"state after stop {r.states}")


def main():
    sender_ip, receiver_ip, rip_port, group, port = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    a, b = Reports(connect(rip_port, sender_ip)), Reports(connect(rip_port, receiver_ip))
    a.follow(lambda: a.states, 20)
    if not become_receiver(b, group, port):
        return 1

    stranger = group_sender()
    rng = random.Random(47)
    sent = 0
    for _ in range(6):  # about three seconds of it, more than one source time-out
        for datagram in hostile_datagrams(rng):
            stranger.sendto(datagram, (group, port))
            sent += 1
        b.follow(lambda: False, 0.5)
    stranger.close()
    b.follow(lambda: False, 3)  # the stranger's silence: B forgets it after 2 s
    print("stranger sent", sent, "datagrams; B's states", b.states, flush=True)
    if b.states[b.states.index(50):] != [50]:
        fail(f"B left its session: {b.states}")

    send(a.sock, SET_ENCODER, struct.pack("<4I", 32, 192000, 48000, 20))
    send(a.sock, MAKE_CONNECTION, multicast_request(group, port, SENDER))
    a.follow(lambda: 50 in a.states, 20)
    b.follow(lambda: REMOTE_IDENTITY in b.seen and DECODER_FORMAT in b.seen, 30)
    identity = b.seen.get(REMOTE_IDENTITY, b"")
    decoded = struct.unpack("<4I", b.seen[DECODER_FORMAT]) if DECODER_FORMAT in b.seen else None
    print("B reports", text(identity[0:40]) if identity else None, "in", decoded, flush=True)
    if 50 not in a.states:
        fail(f"A never sent: {a.states}")
    if text(identity[0:40]) != "Studio A":
        fail(f"B does not name A: {identity!r}")
    if decoded != (32, 192000, 48000, 20):
        fail(f"B does not decode A's format: {decoded}")
    if b.states[b.states.index(50):] != [50]:
        fail(f"B left its session: {b.states}")

    time.sleep(2.0)  # the receiver plays what the test judges afterwards
    stop((a, b))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
