#!/usr/bin/env python3
"""A control application that connects to a station's remote-control port,
reads the station's first report, leaves a mark and then holds the
connection for the given seconds, saying nothing (0: it leaves at once).
Written from the protocol tables alone.
Usage: rip_hold.py HOST PORT MARK SECONDS"""
import sys
import time

from rip_client import STATE, connect, read


def main():
    host, port, mark, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    sock = connect(port, host, patience=90, timeout=90)
    command, _ = read(sock)
    if command != STATE:
        return 1
    with open(mark, "w") as out:
        out.write("served\n")
    time.sleep(seconds)  # real time: the station must see a silent client that long
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
