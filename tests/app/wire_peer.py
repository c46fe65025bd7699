#!/usr/bin/env python3
"""A far end written from the wire format alone: it calls a station over TCP
in one format, sends what a standard tool coded, in real time, and keeps what
the station sends back, with the control frames taken out.

One call per case, one after the other, to a station that answers with the
caller's settings. For case NAME the coded audio to send is WORK_DIR/NAME.send;
what the station sent arrives in WORK_DIR/NAME.recv. The peer hangs up, the
station's remote control reports when the station is idle again, and the
sound its device played during the call (STATION_DIR/played.raw, written
when the device closes) is moved to WORK_DIR/NAME.played.

Usage: wire_peer.py PORT RIP_PORT STATION_DIR WORK_DIR SECONDS CASE...
  CASE: name,coding,bit_rate,sample_rate,device_mode[,frame_bytes[,connection_type[,damage[,answered]]]]
  (frame_bytes: the frame size the format frame announces; 0, the default,
  leaves it to the station; connection type 10 when left out; answered: the
  bit rate the station must send back, when not the one announced.) With damage 1,
  one MPEG frame in 50 goes out damaged, in turn its sync word hit, a bit of
  its audio data flipped (which its CRC tells) or cut to a third; the count
  goes to WORK_DIR/NAME.damaged. A STATION_DIR of - names a station that plays
  through a real sound server: nothing is collected from it."""
import os
import socket
import struct
import sys
import threading
import time

from rip_client import STATE, connect, read, wait_played

MAGIC = b"Qiv\0"
KEEP_ALIVE, FORMAT, PEER_INFO = 1, 10, 20
MPEG_L2, MPEG_L3 = 32, 64
# Sent ahead of real time: a little, so that a late pass of this script
# leaves no gap; not more, since a station that holds more than its buffer's
# target plays faster (drops a sample now and then) until it is back there.
LEAD_S = 0.02

failures = []


def fail(text):
    print("FAIL", text, flush=True)
    failures.append(text)


def checksum(frame):
    """Sum of index + signed byte over the frame, its checksum field as 0."""
    total = 0
    for i, b in enumerate(frame):
        if 12 <= i < 16:
            b = 0
        total += i + (b - 256 if b > 127 else b)
    return total & 0xFFFFFFFF


def control_frame(kind, payload=b""):
    frame = bytearray(MAGIC + struct.pack("<III", kind, len(payload), 0) + payload)
    frame[12:16] = struct.pack("<I", checksum(frame))
    return bytes(frame)


def format_frame(coding, bit_rate, rate, mode, frame_bytes=0, connection_type=10):
    """The caller's format: the 72-byte record (frame size as given, both
    directions, apt-X option 1), then 1, the connection type, buffering mode
    and time 0."""
    record = struct.pack("<7i", coding, bit_rate, rate, mode, frame_bytes, 0, 1) + bytes(44)
    return control_frame(FORMAT, record + struct.pack("<4i", 1, connection_type, 0, 0))


def identity_frame(name):
    record = bytearray(124)
    struct.pack_into("<I", record, 0, 124)
    record[4:4 + len(name)] = name
    return control_frame(PEER_INFO, bytes(record))


class ControlFrameFilter:
    """Takes the control frames out of a received byte stream: a frame is
    the magic, a header whose checksum holds and its payload; everything
    else is audio."""

    def __init__(self):
        self.pending = b""
        self.frames = []

    def feed(self, data):
        buf = self.pending + data
        audio = bytearray()
        while True:
            at = buf.find(MAGIC)
            if at < 0:
                # A magic cut by the end of this piece waits for the next one.
                keep = next((k for k in (3, 2, 1) if buf.endswith(MAGIC[:k])), 0)
                audio += buf[:len(buf) - keep]
                self.pending = buf[len(buf) - keep:]
                return bytes(audio)
            if len(buf) - at < 16:
                audio += buf[:at]
                self.pending = buf[at:]
                return bytes(audio)
            kind, length, _ = struct.unpack_from("<III", buf, at + 4)
            if length <= 4096 and len(buf) - at < 16 + length:
                audio += buf[:at]
                self.pending = buf[at:]
                return bytes(audio)
            frame = buf[at:at + 16 + length]
            if length <= 4096 and struct.unpack_from("<I", frame, 12)[0] == checksum(frame):
                self.frames.append((kind, frame[16:]))
                audio += buf[:at]
                buf = buf[at + 16 + length:]
            else:
                audio += buf[:at + 1]
                buf = buf[at + 1:]


def mpeg_frames(data):
    """Splits an MPEG audio file into its frames, by the length each header
    announces (padding included); a free-format frame (bit-rate index 0)
    runs up to the next header of its kind."""
    l2_kbps = [[0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
               [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]]
    l3_kbps = [[0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
               [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]]
    rates = [44100, 48000, 32000]
    frames, pos = [], 0
    while pos + 4 <= len(data):
        h = data[pos:pos + 4]
        if h[0] != 0xFF or h[1] & 0xE0 != 0xE0:
            pos += 1
            continue
        version = (h[1] >> 3) & 3  # 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        layer = (h[1] >> 1) & 3  # 2 Layer II, 1 Layer III
        index, rate_index, padding = h[2] >> 4, (h[2] >> 2) & 3, (h[2] >> 1) & 1
        if version == 1 or layer not in (1, 2) or index == 15 or rate_index == 3:
            pos += 1
            continue
        lsf = 0 if version == 3 else 1
        rate = rates[rate_index] >> (0 if version == 3 else 1 if version == 2 else 2)
        kbps = (l2_kbps if layer == 2 else l3_kbps)[lsf][index]
        length = (144000 if layer == 2 or not lsf else 72000) * kbps // rate + padding
        if index == 0:
            kind = bytes([h[0], h[1]])
            following = pos + 4
            while following + 3 <= len(data) and not (
                    data[following:following + 2] == kind and data[following + 2] & 0xFC == h[2] & 0xFC & 0x0C):
                following += 1
            length = (following if following + 3 <= len(data) else len(data)) - pos
        if pos + length > len(data):
            break  # cut short by the end of the stream
        frames.append((data[pos:pos + length], 1152 if layer == 2 or not lsf else 576, rate))
        pos += length
    return frames


def pieces(path, coding, bit_rate, rate):
    """(bytes, seconds) pieces to send in order."""
    data = open(path, "rb").read()
    if coding in (MPEG_L2, MPEG_L3):
        return [(f, samples / r) for f, samples, r in mpeg_frames(data)]
    step = bit_rate // 8 // 50  # 20 ms
    return [(data[i:i + step], 0.02) for i in range(0, len(data) - step + 1, step)]


def idle_again(rip, name):
    """Waits until the station reports that it is idle again: the reports
    queued since the last call begin with that call's states, so the idle
    state that counts is the first one after a busy one."""
    rip.settimeout(30)
    busy = False
    try:
        while True:
            command, body = read(rip)
            if command != STATE:
                continue
            state = struct.unpack_from("<I", body)[0]
            if state == 16 and busy:
                return
            busy = busy or state != 16
    except (OSError, EOFError) as e:
        fail(f"{name}: no idle state after the hang-up: {e}")


def damaged(frames, seconds):
    """The frames of the first `seconds`, one in 50 damaged, and how many were."""
    out, count, total = [], 0, 0.0
    for i, (data, duration) in enumerate(frames):
        if total >= seconds:
            break
        total += duration
        if i % 50 == 25:
            kind = (i // 50) % 3
            frame = bytearray(data)
            if kind == 0:
                frame[0] = 0x7F
            elif kind == 1:
                frame[len(frame) // 2] ^= 0x10
            else:
                frame = frame[:len(frame) // 3]
            data, count = bytes(frame), count + 1
        out.append((data, duration))
    return out, count


def call(port, rip, name, coding, bit_rate, rate, mode, frame_bytes, send_path, recv_path, seconds,
         connection_type=10, damage=0, answered=0):
    sock = None
    deadline = time.time() + 60
    while sock is None:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            if time.time() > deadline:
                fail(f"{name}: the station never took the call")
                return time.time()
            time.sleep(0.2)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    received = ControlFrameFilter()
    audio = bytearray()
    stop = threading.Event()

    def receive():
        sock.settimeout(0.5)
        while not stop.is_set():
            try:
                data = sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            audio.extend(received.feed(data))

    reader = threading.Thread(target=receive)
    reader.start()
    sock.sendall(format_frame(coding, bit_rate, rate, mode, frame_bytes, connection_type) +
                 identity_frame(b"Wire Peer"))
    start = time.monotonic()
    # The wall clock's time of the first audio sent, for a test that times
    # what the station plays against it.
    print(f"{name}: audio from {time.time():.3f}", flush=True)
    sent_s, last_keep_alive = 0.0, start
    late = -1.0
    to_send = pieces(send_path, coding, bit_rate, rate)
    if damage:
        to_send, count = damaged(to_send, seconds)
        open(recv_path[:-len(".recv")] + ".damaged", "w").write(f"{count}\n")
    try:
        for data, duration in to_send:
            if sent_s >= seconds:
                break
            wait = start + sent_s - LEAD_S - time.monotonic()
            if wait > 0:
                time.sleep(wait)  # audio at the call's real rate, as a far end sends it
            late = max(late, -(start + sent_s - time.monotonic()))
            sock.sendall(data)
            sent_s += duration
            if time.monotonic() - last_keep_alive > 2.5:
                sock.sendall(control_frame(KEEP_ALIVE))
                last_keep_alive = time.monotonic()
    except OSError as e:
        fail(f"{name}: the station closed the call after {sent_s:.1f} s: {e}")
    print(f"{name}: latest send {late * 1000:.0f} ms behind real time", flush=True)
    # The last frames sent are played before the call ends.
    time.sleep(max(0.0, start + sent_s + 0.5 - time.monotonic()))
    # The peer hangs up: the station's next send fails and it ends the call.
    hung_up = time.time()
    stop.set()
    reader.join()
    sock.close()
    idle_again(rip, name)
    if coding in (MPEG_L2, MPEG_L3):
        # Hanging up may cut the station's last frame anywhere.
        audio = b"".join(f for f, _, _ in mpeg_frames(bytes(audio)))
    open(recv_path, "wb").write(bytes(audio))
    kinds = sorted({k for k, _ in received.frames})
    # The wall clock's time at which what the station sent stopped coming,
    # for a test that times it against recordings of its own.
    print(f"{name}: hung up at {hung_up:.3f}", flush=True)
    formats = [struct.unpack_from("<5i", p) for k, p in received.frames if k == FORMAT]
    print(f"{name}: sent {sent_s:.1f} s, received {len(audio)} bytes, control frames {kinds}, "
          f"station's format {formats[-1] if formats else None}", flush=True)
    if not formats or formats[-1][:4] != (coding, answered or bit_rate, rate, mode):
        fail(f"{name}: the station sends {formats[-1] if formats else 'no format'}")
    return hung_up


def played(station_dir, name, work_dir, since):
    """The device writes what it played in one go when it closes, at the end
    of the call (a device the call reopened may have written one as it
    began)."""
    path = os.path.join(station_dir, "played.raw")
    wait_played(path, since, poll=0.3)
    if not os.path.exists(path):
        fail(f"{name}: the station's device wrote nothing")
        return
    os.replace(path, os.path.join(work_dir, name + ".played"))


def main():
    # A far end sends from a real-time thread, as a station does: on a busy
    # machine a script that waits its turn sends late, and the station under
    # test would be blamed for the gap. Without the right, it runs as it is.
    try:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(10))
    except (OSError, AttributeError):
        pass
    port, rip_port = int(sys.argv[1]), int(sys.argv[2])
    station_dir, work_dir, seconds = sys.argv[3], sys.argv[4], float(sys.argv[5])
    rip = connect(rip_port)
    for case in sys.argv[6:]:
        name, *numbers = case.split(",")
        # frame size, connection type, damage, answered bit rate
        defaults = ["0", "10", "0", "0"][max(0, len(numbers) - 4):]
        coding, bit_rate, rate, mode, frame_bytes, connection_type, damage, answered = (
            int(v) for v in (numbers + defaults)[:8])
        hung_up = call(port, rip, name, coding, bit_rate, rate, mode, frame_bytes,
                       os.path.join(work_dir, name + ".send"), os.path.join(work_dir, name + ".recv"), seconds,
                       connection_type, damage, answered)
        if station_dir != "-":
            played(station_dir, name, work_dir, hung_up)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
