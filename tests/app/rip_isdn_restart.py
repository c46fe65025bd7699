#!/usr/bin/env python3
"""A control application watches two real stations lose and regain their ISDN
line as the simulated exchange goes and comes back, and calls through it each
time it is back, with the tones checked both ways:
- the stations start before the exchange: no ISDN is offered until it runs;
- the exchange is killed in the middle of a call: the caller reports the
  broken line with its text, ISDN requests are refused while it is gone;
- the exchange is killed while both are idle, and started again once both
  have said so.
Each outage ends with a normal call. This script starts the exchange and
stops it by the process it started. Written from the remote-control tables.

Usage: rip_isdn_restart.py EXCHANGE_PROGRAM RIP_A RIP_B WORK_DIR"""
import os
import socket
import struct
import subprocess
import sys
import time

import rip_isdn_calls as calls
from rip_isdn_calls import ANSWER_SETTINGS, ISDN, MAKE_CONNECTION, SET_ENCODER, Station, call, fail, isdn_request

BROKEN_LINE = (ISDN, 0x3301, "3301 Cable not connected?")
# The stations try a missing line again every few seconds; this is only how
# long the script waits for that before it calls the station broken.
PATIENCE_S = 30


class Exchange:
    def __init__(self, program, work):
        self.program, self.work = program, work
        self.path = os.path.join(work, "exchange.sock")
        self.process = None

    def start(self):
        self.process = subprocess.Popen([self.program, "--config", os.path.join(self.work, "exchange.conf"),
                                         "--socket", self.path], cwd=self.work)
        deadline = time.time() + PATIENCE_S
        while time.time() < deadline:
            try:
                calls.exchange(self.path, "active")
                return
            except OSError:
                time.sleep(0.05)
        fail("the exchange never came up")

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.process = None


def offered(station):
    """The media the station offers now, from its reply to an answer-settings
    request without a body; None when it does not reply."""
    station.seen.pop(ANSWER_SETTINGS, None)
    station.send(ANSWER_SETTINGS)
    deadline = time.time() + 10
    while ANSWER_SETTINGS not in station.seen and time.time() < deadline:
        station.pump(0.1)
    body = station.seen.get(ANSWER_SETTINGS)
    return struct.unpack_from("<I", body)[0] if body else None


def wait_offered(stations, isdn, what):
    """Waits until every station offers ISDN (isdn True) or none does."""
    start = time.time()
    while time.time() - start < PATIENCE_S:
        media = [offered(s) for s in stations]
        if all(m is not None and bool(m & ISDN) == isdn for m in media):
            print(f"{what}: after {time.time() - start:.1f} s", flush=True)
            return True
        time.sleep(0.2)
    fail(f"{what}: the stations offer {media} after {PATIENCE_S} s")
    return False


def refused_while_gone(a, b, what):
    """An ISDN request while the line is gone is refused at once, {0x100, 16}."""
    a.reset()
    a.send(SET_ENCODER, struct.pack("<4I", 2, 64000, 8000, 10))
    a.send(MAKE_CONNECTION, isdn_request("3412"))
    deadline = time.time() + 10
    while time.time() < deadline and not a.refusals:
        a.pump(0.1)
        b.pump(0.01)
    print(f"{what}: refusals {a.refusals}, states {a.states}", flush=True)
    if a.refusals != [(MAKE_CONNECTION, 16)] or 32 in a.states:
        fail(f"{what}: refusals {a.refusals}, states {a.states}")


def no_bare_numbers(station, what):
    for kind, code, text in station.errors:
        if kind == ISDN and len(text.strip()) <= 4:
            fail(f"{what}: station {station.name} shows the bare cause {text!r}")


def kill_mid_call(a, b, ex):
    if not calls.call_up(a, b, "mid-call"):
        return
    a.states, b.states = [], []
    ex.kill()
    if not a.wait_state(16, 20, [b]) or not b.wait_state(16, 20, [a]):
        fail(f"mid-call: the call outlived the exchange: A {a.states} B {b.states}")
    # The error report follows the state report.
    deadline = time.time() + 3
    while time.time() < deadline and not a.errors:
        a.pump(0.1)
        b.pump(0.01)
    print(f"mid-call: A states {a.states} errors {a.errors}; B states {b.states} errors {b.errors}", flush=True)
    if a.errors != [BROKEN_LINE]:
        fail(f"mid-call: the caller reports {a.errors}, want {BROKEN_LINE}")
    for s in (a, b):
        no_bare_numbers(s, "mid-call")


def main():
    program, rip_a, rip_b, work = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    ex = Exchange(program, work)
    a, b = Station("A", rip_a), Station("B", rip_b)
    try:
        # Started before the exchange: no line yet, then the line by itself.
        media = (offered(a), offered(b))
        if None in media or any(m & ISDN for m in media):
            fail(f"ISDN offered without an exchange: A and B offer {media}")
        refused_while_gone(a, b, "no exchange yet")
        ex.start()
        wait_offered([a, b], True, "ISDN offered once the exchange runs")
        call(a, b, ex.path, work, 2, "A")

        kill_mid_call(a, b, ex)
        wait_offered([a, b], False, "ISDN gone with the exchange")
        refused_while_gone(a, b, "exchange gone after a call")
        ex.start()
        wait_offered([a, b], True, "ISDN back after a restart mid-call")
        call(a, b, ex.path, work, 2, "B")

        ex.kill()
        wait_offered([a, b], False, "ISDN gone while idle")
        ex.start()
        wait_offered([a, b], True, "ISDN back after a restart while idle")
        call(a, b, ex.path, work, 2, "A")
        for s in (a, b):
            no_bare_numbers(s, "after the restarts")
    finally:
        if ex.process:
            ex.kill()
    return 1 if calls.failures else 0


if __name__ == "__main__":
    sys.exit(main())
