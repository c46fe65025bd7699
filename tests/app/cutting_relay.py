#!/usr/bin/env python3
"""A relay between a caller and a station that re-cuts both directions of
each TCP call into pieces of random size (1 to 1500 bytes) sent with random
gaps (0 to 5 ms), as routers, proxies and TCP stacks may: nothing is lost,
added or reordered, only the boundaries move. Calls are taken one after
another until the relay is stopped.

Usage: cutting_relay.py LISTEN_PORT STATION_PORT SEED"""
import random
import socket
import sys
import threading
import time


def pump(source, sink, rng, lock):
    """Forwards source to sink in pieces of the relay's own choosing, taking
    in what arrived meanwhile, so that the pieces cut across the sender's
    sends; ends once the source closed and everything went on."""
    pending, source_open = b"", True
    while source_open or pending:
        if source_open:
            source.settimeout(0 if pending else 0.05)
            try:
                data = source.recv(65536)
                if data:
                    pending += data
                else:
                    source_open = False
            except (BlockingIOError, socket.timeout):
                pass
            except OSError:
                source_open = False
        if not pending:
            continue
        with lock:
            size, gap = rng.randint(1, 1500), rng.uniform(0.0, 0.005)
        piece, pending = pending[:size], pending[size:]
        try:
            sink.sendall(piece)
        except OSError:
            return
        time.sleep(gap)
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def main():
    listen_port, station_port, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    print(f"cutting relay seed {seed}", flush=True)
    rng, lock = random.Random(seed), threading.Lock()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(1)
    while True:
        caller, _ = server.accept()
        try:
            station = socket.create_connection(("127.0.0.1", station_port), timeout=10)
        except OSError:
            caller.close()
            continue
        for s in (caller, station):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        ways = [threading.Thread(target=pump, args=(a, b, rng, lock), daemon=True)
                for a, b in ((caller, station), (station, caller))]
        for w in ways:
            w.start()
        for w in ways:
            w.join()
        caller.close()
        station.close()


if __name__ == "__main__":
    main()
