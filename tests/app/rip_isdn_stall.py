#!/usr/bin/env python3
"""A control application watches two real stations in a G.711 call through
the simulated ISDN exchange when the exchange stalls mid-call: for some
seconds it reads nothing the stations send while its lines deliver on. All
the while each station's control port answers a request within 2 s; the
call ends on both; once the exchange reads again both offer ISDN again by
themselves, and the next call carries the tones both ways. Written from the
remote-control tables.

Usage: rip_isdn_stall.py RIP_A RIP_B EXCHANGE_SOCKET WORK_DIR"""
import sys
import time

import rip_isdn_calls as calls
from rip_isdn_calls import ANSWER_SETTINGS, Station, call, fail
from rip_isdn_restart import wait_offered

STALL_S = 12
# The longest a control port may take to answer, stall or not.
ANSWER_S = 2.0


def answer_time(station):
    """Seconds the station takes to answer an answer-settings request; None
    when it does not within 10 s."""
    station.seen.pop(ANSWER_SETTINGS, None)
    start = time.time()
    station.send(ANSWER_SETTINGS)
    while ANSWER_SETTINGS not in station.seen and time.time() - start < 10:
        station.pump(0.02)
    return time.time() - start if ANSWER_SETTINGS in station.seen else None


def main():
    rip_a, rip_b, path, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    a, b = Station("A", rip_a), Station("B", rip_b)
    a.wait_state(16, 30)
    b.wait_state(16, 30)
    wait_offered([a, b], True, "ISDN offered")
    if not calls.call_up(a, b, "before the stall"):
        return 1
    a.states, b.states = [], []
    reply = calls.exchange(path, f"stall {STALL_S * 1000}")
    if reply != "ok":
        fail(f"the exchange says {reply!r} to the stall")
    stalled = time.time()
    slowest = {"A": 0.0, "B": 0.0}
    ended = {}
    # Through the stall and a little beyond, both ports asked in turn.
    while time.time() - stalled < STALL_S + 3:
        for s in (a, b):
            t = answer_time(s)
            if t is None or t > ANSWER_S:
                fail(f"station {s.name} answered its control port after {t} s, {time.time() - stalled:.1f} s "
                     f"into the stall")
            slowest[s.name] = max(slowest[s.name], t or 99)
            if 16 in s.states and s.name not in ended:
                ended[s.name] = time.time() - stalled
    print(f"control ports: slowest answer A {slowest['A']:.2f} s, B {slowest['B']:.2f} s; the call ended "
          f"{ended} s into the stall; A errors {a.errors}, B errors {b.errors}", flush=True)
    for s in (a, b):
        if s.name not in ended:
            fail(f"station {s.name}'s call outlived the stall: states {s.states}")
    for s in (a, b):
        for kind, code, text in s.errors:
            if len(text.strip()) <= 4:
                fail(f"station {s.name} shows the bare cause {text!r}")
    wait_offered([a, b], True, "ISDN offered again after the stall")
    call(a, b, path, work, 2, "A")
    return 1 if calls.failures else 0


if __name__ == "__main__":
    sys.exit(main())
