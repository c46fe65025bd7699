#!/usr/bin/env python3
"""Hostile input against a real station A, then a normal call to it.

First one of the inputs that used to take a station off the air:
  request    bad destinations of the network and group kinds through A's
             remote-control port,
  flood      calls to A's call port that announce absurd formats and hang up,
  flood_out  calls A places, through its remote control, to a peer that
             answers with an absurd format and hangs up,
  slow       a caller that sends one byte a second and never finishes its start.
  second     a peer's call to A runs while a second caller tries A's call
             port: refused at once, and the first call goes on,
  refused    calls to A announcing formats no codec carries: each is reset,
  socks4_garbage, socks5_stall, socks5_hangup
             calls A places through a proxy on A_RIP_PORT + 4 that grants
             and then streams garbage, never answers the connect request,
             or hangs up in the middle of its reply: each ends with its
             error code and a text for the operator.
Then station B, through its own remote-control port, calls A with PCM; the
call must come up with A's identity and formats both ways, run a few
seconds, and end on request (left out with --no-call, when more input
follows). Written from the protocol tables alone.

Usage: hostile_station.py MODE A_RIP_PORT A_CALL_PORT B_RIP_PORT [--no-call]
"""
import socket
import struct
import sys
import threading
import time

from rip_client import (CONNECTION_ERROR, DECODER_FORMAT, MAKE_CONNECTION, MESSAGE_ERROR, MULTICAST, NETWORK,
                        REMOTE_IDENTITY, SET_ENCODER, STATE, STOP_CONNECTION, connect, multicast_request, read, send,
                        text)

BAD_BODY = 32

failures = []


def fail(text):
    print("FAIL", text, flush=True)
    failures.append(text)



def network_request(address, port, proxy=0):
    return struct.pack("<I80sIIIII", NETWORK, address, port & 0xFFFFFFFF, 0, 10, proxy, 0)


def control_frame(kind, payload):
    frame = bytearray(b"Qiv\0" + struct.pack("<III", kind, len(payload), 0) + payload)
    total = 0
    for i, b in enumerate(frame):
        signed = 0 if 12 <= i < 16 else (b - 256 if b > 127 else b)
        total = (total + i + signed) & 0xFFFFFFFF
    frame[12:16] = struct.pack("<I", total)
    return bytes(frame)


def format_frame(coding, bit_rate, sample_rate, mode, frame_bytes=0):
    audio_format = struct.pack("<7i", coding, bit_rate, sample_rate, mode, frame_bytes, 0, 1) + bytes(44)
    return control_frame(10, audio_format + struct.pack("<4i", 1, 0, 0, 0))


def bad_requests(a_rip):
    sock = connect(a_rip)
    command, body = read(sock)
    if command != STATE or struct.unpack("<I", body)[0] != 16:
        fail(f"A's first report {command:#x} {body!r}")
    send(sock, SET_ENCODER, struct.pack("<4I", 1, 1536000, 48000, 20))
    bad_ports = (0, 65536, 70000, 0x98816B8A, 0xFFFF1388)
    requests = [network_request(b"127.0.0.1", port) for port in bad_ports]
    requests.append(network_request(b"", 5003))
    requests.append(struct.pack("<I", NETWORK) + b"7" * 80 + struct.pack("<5I", 5003, 0, 10, 0, 0))
    # A group port is held to the same range: 70000 is no 4464, whether A sends or receives.
    requests += [multicast_request("239.1.2.3", port, role) for port in bad_ports for role in (16, 32)]
    requests.append(multicast_request("", 5005, 32))
    requests.append(struct.pack("<I", MULTICAST) + b"7" * 80 + struct.pack("<4I", 5005, 0, 10, 32))
    for request in requests:
        send(sock, MAKE_CONNECTION, request)
        command, body = read(sock)
        if command != MESSAGE_ERROR or struct.unpack("<II", body) != (MAKE_CONNECTION, BAD_BODY):
            fail(f"refusal of {request[:12]!r} port {struct.unpack_from('<I', request, 84)[0]}: {command:#x} {body!r}")
    send(sock, STATE)
    command, body = read(sock)
    if command != STATE or struct.unpack("<I", body)[0] != 16:
        fail(f"A after the refusals: {command:#x} {body!r}")
    # A name that does not resolve passes the checks and fails at once:
    # 16 -> 17 -> 16, the path that used to trip the toolkit.
    send(sock, SET_ENCODER, struct.pack("<4I", 1, 768000, 48000, 10))
    send(sock, MAKE_CONNECTION, network_request(b"no-such-host.invalid", 5003))
    states, code = [], None
    sock.settimeout(30)
    while not (states[-1:] == [16] and code is not None):
        command, body = read(sock)
        if command == STATE:
            states.append(struct.unpack("<I", body)[0])
        elif command == CONNECTION_ERROR:
            code = struct.unpack_from("<II", body)[1]
    print("unresolvable destination: states", states, "error", code, flush=True)
    if 17 not in states or not code:
        fail(f"unresolvable destination: states {states}, error {code}")
    sock.close()


def flood(a_call, calls=40):
    frames = [format_frame(1, 16000000, 1000000, 99), format_frame(64, 128000, 1000000, 99)]
    answered = 0
    for i in range(calls):
        sock = connect(a_call, patience=10)
        sock.settimeout(5)
        try:
            sock.sendall(frames[i % 2])
            # Until A hangs up; a station that keeps the call is left by us.
            if sock.recv(65536) is not None:
                answered += 1
        except OSError:
            answered += 1
        sock.close()
    print("flood: calls", calls, "answered", answered, flush=True)


def listener():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(1)
    sock.settimeout(30)
    return sock, sock.getsockname()[1]


def wait_idle_after_call(control):
    """Reads A's state reports until a call has come and gone."""
    states = []
    while not (states and states[-1] == 16 and any(s != 16 for s in states)):
        command, body = read(control)
        if command == STATE:
            states.append(struct.unpack("<I", body)[0])
    return states


def flood_out(a_rip, calls=10):
    server, port = listener()
    control = connect(a_rip)
    read(control)
    control.settimeout(30)
    for i in range(calls):
        # A's remote control forgets the encoder format when a call ends.
        send(control, SET_ENCODER, struct.pack("<4I", 1, 768000, 48000, 10))
        send(control, MAKE_CONNECTION, network_request(b"127.0.0.1", port))
        peer, _ = server.accept()
        peer.settimeout(10)
        try:
            peer.sendall(format_frame(1, 16000000, 1000000, 99))
            while peer.recv(65536):
                pass
        except OSError:
            pass
        peer.close()
        states = wait_idle_after_call(control)
        if states[-1] != 16:
            fail(f"call {i} to an absurd format did not end: {states}")
    print("flood out: calls", calls, flush=True)
    control.close()
    server.close()


def trickle(sock, patience=120):
    """Sends a byte a second, reading all the station sends, until it hangs up; how long that took, or None."""
    start = last = time.time()
    sock.settimeout(0.2)
    sock.send(b"\x55")
    while time.time() - start < patience:
        try:
            if time.time() - last >= 1:
                sock.send(b"\x55")
                last = time.time()
            if sock.recv(65536) == b"":
                return time.time() - start
        except socket.timeout:
            continue
        except OSError:
            return time.time() - start
    return None


def slow_caller(a_call):
    caller = connect(a_call)
    ended = trickle(caller)
    caller.close()
    print("slow caller: ended after", ended, "s", flush=True)
    # Bytes that make no frame do not keep a call: it ends at the start's
    # receive bound of 16 s (the time before A's answer is read included).
    if ended is None or not 15 <= ended <= 45:
        fail(f"slow caller held the line for {ended} s")


def normal_call(b_rip, a_call, a_rip):
    sock = connect(b_rip)
    read(sock)
    send(sock, SET_ENCODER, struct.pack("<4I", 1, 768000, 48000, 10))
    send(sock, MAKE_CONNECTION, network_request(b"127.0.0.1", a_call))
    seen, states = {}, []
    deadline = time.time() + 40
    sock.settimeout(40)
    while time.time() < deadline and not (50 in states and REMOTE_IDENTITY in seen and DECODER_FORMAT in seen):
        command, body = read(sock)
        if command == STATE:
            states.append(struct.unpack("<I", body)[0])
        elif command != DECODER_FORMAT or struct.unpack_from("<I", body)[0] != 0:
            seen[command] = body  # the empty decoder format of the call's start is not the far end's
    print("normal call: states", states, flush=True)
    if 50 not in states:
        fail(f"call to A never connected: {states}")
    if REMOTE_IDENTITY not in seen or text(seen[REMOTE_IDENTITY][0:40]) != "Studio A":
        fail(f"A did not answer: {seen.get(REMOTE_IDENTITY)!r}")
    if DECODER_FORMAT not in seen or struct.unpack("<4I", seen[DECODER_FORMAT])[0] != 1:
        fail(f"B decodes nothing from A: {seen.get(DECODER_FORMAT)!r}")
    time.sleep(5)  # real time: audio both ways; the sinks are checked when the stations close
    send(sock, STOP_CONNECTION)
    final = None
    while final != 16:
        command, body = read(sock)
        if command == STATE:
            final = struct.unpack("<I", body)[0]
    sock.close()
    # The far end hears of the hang-up a moment later; closed before that, A
    # would rightly ask whether to break a connection it still has.
    if not wait_idle(a_rip):
        fail("A still has the call 60 s after B hung up")


def wait_idle(rip_port, patience=60):
    """Asks the station for its call state until it is idle (16); False when it never was."""
    control = connect(rip_port)
    control.settimeout(patience)
    deadline = time.time() + patience
    try:
        while time.time() < deadline:
            send(control, STATE)
            command, body = read(control)
            while command != STATE:
                command, body = read(control)
            if struct.unpack("<I", body)[0] == 16:
                return True
            time.sleep(0.1)
        return False
    finally:
        control.close()


def a_state(a_rip):
    control = connect(a_rip)
    control.settimeout(10)
    try:
        send(control, STATE)
        while True:
            command, body = read(control)
            if command == STATE:
                return struct.unpack("<I", body)[0]
    finally:
        control.close()


class PcmCaller:
    """A peer calling A in PCM mono at 48 kHz, sending silence at the pace of real time."""

    def __init__(self, a_call):
        self.sock = connect(a_call, patience=30)
        self.sock.settimeout(0.2)
        self.sock.sendall(format_frame(1, 768000, 48000, 10))
        self.heard = 0
        self.error = None
        self.stop = False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        start, sent = time.time(), 0
        while not self.stop:
            try:
                while sent < (time.time() - start) * 96000:
                    self.sock.sendall(bytes(2304))
                    sent += 2304
                chunk = self.sock.recv(65536)
                if not chunk:
                    self.error = "A hung up"
                    return
                self.heard += len(chunk)
            except socket.timeout:
                continue
            except OSError as e:
                self.error = repr(e)
                return

    def hang_up(self):
        self.stop = True
        self.thread.join()
        self.sock.close()


def second_caller(a_rip, a_call):
    first = PcmCaller(a_call)
    deadline = time.time() + 30
    while time.time() < deadline and not (first.heard > 48000 and a_state(a_rip) == 50):
        time.sleep(0.2)
    if first.heard <= 48000:
        fail(f"the first call never carried A's audio ({first.heard} bytes, {first.error})")
    refused_after = None
    started = time.time()
    try:
        second = socket.create_connection(("127.0.0.1", a_call), timeout=10)
        second.close()
        fail("a second caller was connected during the call")
    except ConnectionRefusedError:
        refused_after = time.time() - started
    except OSError as e:
        fail(f"the second caller met {e!r}, not a refusal")
    print("second caller refused after", refused_after, "s", flush=True)
    if refused_after is not None and refused_after > 1:
        fail(f"the second caller waited {refused_after:.1f} s for its refusal")
    before = first.heard
    time.sleep(3)  # real time: the first call's audio goes on at its real rate
    if first.error or first.heard - before < 3 * 96000 // 2:
        fail(f"the first call did not go on: {first.heard - before} bytes in 3 s, {first.error}")
    if a_state(a_rip) != 50:
        fail("A left the first call")
    first.hang_up()
    if not wait_idle(a_rip):
        fail("A kept the first call after it was hung up")


def refused_formats(a_rip, a_call):
    hostile = [(1, 16000000, 1000000, 20, 0), (1, 768000, -48000, 10, 0), (1000, 128000, 48000, 20, 0),
               (0x7FFFFFFF, 128000, 48000, 20, 0), (32, 128000, 7999, 20, 0), (256, 192000, 48001, 20, 0),
               (1, 768000, 48000, 10, 0x7FFFFFFF), (64, 129000, 48000, 21, 0),
               # Layer III at 11.025 kHz (no converter joins it to the devices) and at 400 kbit/s.
               (64, 64000, 11025, 10, 0), (64, 400000, 48000, 20, 0)]
    # A's operator: a control application that hears why each call ended.
    control = connect(a_rip)
    control.settimeout(30)
    read(control)
    for fmt in hostile:
        sock = connect(a_call, patience=30)
        sock.settimeout(10)
        started, outcome = time.time(), None
        try:
            sock.sendall(format_frame(*fmt) + bytes(4608))
            while sock.recv(65536):
                pass
            outcome = "closed in order"
        except ConnectionResetError:
            outcome = "reset"
        except socket.timeout:
            outcome = "kept"
        except OSError as e:
            outcome = repr(e)
        sock.close()
        states, why = [], None
        try:
            while not (why is not None and states and states[-1] == 16):
                command, body = read(control)
                if command == STATE:
                    states.append(struct.unpack("<I", body)[0])
                elif command == CONNECTION_ERROR:
                    why = text(body[8:])
        except OSError as e:
            fail(f"A's control application heard {states}, {why!r}, then {e!r}")
        print(f"format {fmt}: {outcome} after {time.time() - started:.1f} s; A says {why!r}", flush=True)
        if outcome != "reset":
            fail(f"format {fmt} was not refused: {outcome}")
        if not why or "cannot receive" not in why.lower():
            fail(f"A's operator was not told why the call of format {fmt} ended: {why!r}")
    control.close()


class Proxy:
    """A proxy on 127.0.0.1 that misbehaves as told, once."""

    def __init__(self, port, behaviour):
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(1)
        self.server.settimeout(60)
        self.behaviour = behaviour
        self.note = None
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        try:
            conn, _ = self.server.accept()
        except OSError as e:
            self.note = f"no call came: {e!r}"
            return
        conn.settimeout(60)
        try:
            self.behaviour(conn)
        except OSError as e:
            self.note = repr(e)
        finally:
            conn.close()
            self.server.close()


def read_socks4_request(conn):
    request = b""
    while request.count(b"\0", 8) < 1:
        request += conn.recv(512)
    return request


def grant_then_garbage(conn):
    read_socks4_request(conn)
    conn.sendall(bytes([0, 90, 0, 0, 0, 0, 0, 0]))
    # Bytes that hold no frame and no packet: never "Qiv", never 0xFF.
    garbage = bytes((i * 37 + 11) % 0x7F for i in range(1000))
    conn.settimeout(0.05)
    while True:
        conn.sendall(garbage)
        try:
            if conn.recv(65536) == b"":
                return
        except socket.timeout:
            pass
        time.sleep(0.05)  # a flood at a steady real rate, as a broken proxy sends it


def read_socks5_request(conn):
    conn.recv(3)
    conn.sendall(bytes([5, 0]))
    return conn.recv(512)


def stall_reply(conn):
    read_socks5_request(conn)
    while conn.recv(512):
        pass


def hang_up_mid_reply(conn):
    read_socks5_request(conn)
    conn.sendall(bytes([5, 0, 0, 1, 127]))


def call_through_proxy(a_rip, proxy_port, behaviour, code, words):
    proxy = Proxy(proxy_port, behaviour)
    control = connect(a_rip)
    read(control)
    control.settimeout(60)
    send(control, SET_ENCODER, struct.pack("<4I", 1, 768000, 48000, 10))
    started = time.time()
    send(control, MAKE_CONNECTION, network_request(b"127.0.0.1", 9, proxy=1))
    states, error = [], None
    try:
        while not (states and states[-1] == 16 and error is not None):
            command, body = read(control)
            if command == STATE:
                states.append(struct.unpack("<I", body)[0])
            elif command == CONNECTION_ERROR:
                error = (struct.unpack_from("<I", body, 4)[0], text(body[8:]))
    except OSError as e:
        fail(f"A never ended the call through the proxy: {states} {e!r}")
    proxy.thread.join()
    control.close()
    print(f"through the proxy: states {states}, error {error} after {time.time() - started:.1f} s; "
          f"proxy {proxy.note}", flush=True)
    if error is None or error[0] != code or words not in error[1]:
        fail(f"the call through the proxy ended with {error}, not {code:#x} saying {words!r}")


def main():
    mode = sys.argv[1]
    a_rip, a_call, b_rip = (int(v) for v in sys.argv[2:5])
    then_call = sys.argv[5:6] != ["--no-call"]
    if mode == "request":
        bad_requests(a_rip)
    elif mode == "flood":
        flood(a_call)
    elif mode == "flood_out":
        flood_out(a_rip)
    elif mode == "slow":
        slow_caller(a_call)
    elif mode == "second":
        second_caller(a_rip, a_call)
    elif mode == "refused":
        refused_formats(a_rip, a_call)
    elif mode == "socks4_garbage":
        call_through_proxy(a_rip, a_rip + 4, grant_then_garbage, 10060, "timed out")
    elif mode == "socks5_stall":
        call_through_proxy(a_rip, a_rip + 4, stall_reply, 0x80000000 | 10060, "firewall timed out")
    elif mode == "socks5_hangup":
        call_through_proxy(a_rip, a_rip + 4, hang_up_mid_reply, 0x80000000 | 10053, "protocol error")
    else:
        fail(f"unknown mode {mode}")
    if then_call:
        normal_call(b_rip, a_call, a_rip)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
