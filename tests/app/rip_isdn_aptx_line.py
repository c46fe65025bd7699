#!/usr/bin/env python3
"""A control application holds apt-X calls between two real stations through
the simulated ISDN exchange while the line towards the caller A goes bad:
bit errors at a seeded rate, or its byte framing slipping by bits. B answers
with standard or enhanced apt-X (its ISDN answer settings) and plays a
440 Hz tone; A's device keeps what it played. Judged per 10 ms block of what
A played from the fault on: lost (silence in it), noise (sound that is not
the tone) or tone. Bit errors cost clicks, never a stretch of noise (the
share of blocks lost is printed); a slip is silence, never noise, and then
the tone again.

Usage: rip_isdn_aptx_line.py RIP_A RIP_B EXCHANGE_SOCKET WORK_DIR
Rows (APTX_LINE_ROWS, comma-separated indices) pick from ROWS."""
import math
import os
import struct
import sys
import time

import rip_isdn_calls as rip
from rip_isdn_aptx_calls import CALLER, answer_with, decoder_format, fit, left_channel, run_rows
from rip_isdn_matrix import DecoderWatch, forget_played, hold_format, played

TONE_B = 440.0
DEVICE_RATE = 48000
BLOCK = DEVICE_RATE // 100
# Seconds the line stays bad before the hang-up, and the part of the call
# judged: its end, less the last quarter second, from a second before the fault.
FAULT_S = 9
JUDGED_S = 10
# The tone must be back for at least this long before the end after a slip.
BACK_S = 2

# name, B's answer (coding, sample rate), fault on A's line: ("errors", rate) or ("slip", bits)
ROWS = [
    ("standard apt-X 64k, bit errors 1e-5", 256, 16000, ("errors", 1e-5)),
    ("standard apt-X 64k, bit errors 1e-4", 256, 16000, ("errors", 1e-4)),
    ("enhanced apt-X 64k, bit errors 1e-5", 272, 15754, ("errors", 1e-5)),
    ("enhanced apt-X 64k, bit errors 1e-4", 272, 15754, ("errors", 1e-4)),
    ("standard apt-X 64k, slip of 3 bits", 256, 16000, ("slip", 3)),
    ("enhanced apt-X 64k, slip of 3 bits", 272, 15754, ("slip", 3)),
]


def has_gap(block):
    """A run of digital silence: the device had nothing to play (a starved
    device or a decoder that held its sound back). A tone's own samples are
    0 at most twice in a row."""
    run = 0
    for x in block:
        run = run + 1 if x == 0 else 0
        if run >= 8:
            return True
    return False


def judge(samples):
    """Per 10 ms block over the judged window: 'lost' (silence in it),
    'noise' (sound that is not the tone) or 'tone'."""
    end = len(samples)
    while end > 0 and samples[end - 1] == 0:
        end -= 1
    window = samples[max(0, end - JUDGED_S * DEVICE_RATE): max(0, end - DEVICE_RATE // 4)]
    blocks = [window[start:start + BLOCK] for start in range(0, len(window) - BLOCK + 1, BLOCK)]
    fits = [fit(b, 2 * math.pi * TONE_B / DEVICE_RATE) for b in blocks]
    if not fits:
        return []
    median = sorted(a for a, _ in fits)[len(fits) // 2]
    kinds = []
    for block, (amplitude, residual) in zip(blocks, fits):
        if has_gap(block) or max(abs(x) for x in block) < 64:
            kinds.append("lost")
        elif amplitude >= median / 2 and snr_db(amplitude, residual) >= 20:
            kinds.append("tone")
        elif all(is_tone(half, median) for half in (block[:BLOCK // 2], block[BLOCK // 2:])):
            # The tone on either side of a jump in its phase: a device that
            # caught up with its clock, not the decoder.
            kinds.append("tone")
        else:
            kinds.append("noise")
    return kinds


def snr_db(amplitude, residual):
    return 10 * math.log10(max(amplitude * amplitude / 2, 1e-3) / max(residual, 1e-3))


def is_tone(samples, median):
    amplitude, residual = fit(samples, 2 * math.pi * TONE_B / DEVICE_RATE)
    return amplitude >= median / 2 and snr_db(amplitude, residual) >= 20


def run(a, b, path, work, row):
    name, coding, rate, (verb, amount) = row
    answer_with(b, work, coding, rate, 10)
    a.reset()
    b.reset()
    forget_played(work)
    sent = CALLER[64000]
    a.send(rip.SET_ENCODER, struct.pack("<4I", sent[0], 64000, sent[1], sent[2]))
    a.send(rip.MAKE_CONNECTION, rip.isdn_request("3412"))
    if not a.wait_state(50, 30, [b]) or not b.wait_state(50, 30, [a]):
        rip.fail(f"{name}: call not up: A {a.states} B {b.states} A errors {a.errors}")
        return
    got = decoder_format(a, 30, (b,))
    if got is None or got[0] != coding:
        rip.fail(f"{name}: A decodes {got}")
    watches = {a.name: DecoderWatch(a, coding), b.name: DecoderWatch(b, sent[0])}
    hold_format(a, b, name, None, 3.2 + 2, watches)
    # Towards A: controller 1, channel 0.
    request = f"errors 1 0 {amount} 4711" if verb == "errors" else f"slip 1 0 {amount}"
    reply = rip.exchange(path, request)
    if reply != "ok":
        rip.fail(f"{name}: the exchange says {reply!r} to {request!r}")
    deadline = time.time() + FAULT_S
    while time.time() < deadline:
        for w in watches.values():
            w.pump()
    flipped = rip.exchange(path, "flipped 1 0")
    a.send(rip.STOP_CONNECTION)
    if not a.wait_state(16, 20, [b]) or not b.wait_state(16, 20, [a]):
        rip.fail(f"{name}: hang-up: A {a.states} B {b.states}")
    sink = played(work, "a")
    if sink is None:
        rip.fail(f"{name}: A wrote no sound")
        return
    kinds = judge(left_channel(sink, 1))
    os.replace(sink, os.path.join(work, f"{name.replace(' ', '_').replace(',', '')}-a.raw"))
    lost, noise = kinds.count("lost"), kinds.count("noise")
    share = 100.0 * lost / max(len(kinds), 1)
    print(f"{name}: {flipped} bits inverted towards A; of {len(kinds)} blocks of 10 ms A played "
          f"{lost} lost ({share:.2f} %), {noise} noise; A's decoder formats {watches[a.name].changes} reports",
          flush=True)
    if len(kinds) < (JUDGED_S - 1) * 100:
        rip.fail(f"{name}: only {len(kinds)} blocks played")
        return
    if verb == "errors":
        # A bit error in the audio costs its click, a block or two, never a
        # stretch of noise. Blocks lost are stated, not judged: a loaded
        # machine's devices leave gaps of their own (the decoders' part is
        # judged where no device plays, in the codec tests).
        if noise > 2 * int(flipped or 0) + 2:
            rip.fail(f"{name}: {noise} blocks of noise from {flipped} bit errors")
    else:
        first_lost = kinds.index("lost") if "lost" in kinds else None
        back = kinds[-BACK_S * 100:]
        print(f"{name}: silence from block {first_lost}, the last {BACK_S} s: {back.count('tone')} tone blocks",
              flush=True)
        if back.count("tone") < len(back) // 2 or "noise" in back:
            rip.fail(f"{name}: the tone is not back: {back.count('tone')} of {len(back)} blocks")
        # Standard apt-X plays the words between the slip and its next sync
        # slot (32 ms) before it falls silent; the enhanced kind none.
        if noise > (4 if coding == 256 else 0):
            rip.fail(f"{name}: {noise} blocks of noise after the slip")


def main():
    return run_rows("APTX_LINE_ROWS", ROWS, run)


if __name__ == "__main__":
    sys.exit(main())
