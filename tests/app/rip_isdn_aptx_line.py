#!/usr/bin/env python3
"""A control application holds apt-X calls between two real stations through
the simulated ISDN exchange while the line towards the caller A goes bad.
B answers with standard or enhanced apt-X (its ISDN answer settings) and
plays a 440 Hz tone; A's device keeps what it played.

Bit errors: seeded errors at 1e-5 or 1e-4 for 9 s, and on top of them bits
inverted where the sync is read, at known places: one bit (the decoders
play on through it) and, 4.5 s later, two bits of one sync slot or of code
words that follow each other (they may hold their sound back). Standard
apt-X carries its sync pattern in one bit of ten words a word apart in each
block of 128; where on the line is read from the exchange's capture of it
(the one run of ten bits that repeats block after block). Enhanced apt-X
hides its sync in the parity of every code word: any inverted bit is a
doubt there, and two less than two sync cycles apart may be taken for
moved words.

What A played is cut into blocks of 10 ms: tone, noise (sound that is not
the tone) or lost (silence in it). Each stretch of silence is placed on the
line, counting back from the end of the call. It is sound the decoder held
back when the tone after it is out of step with the tone before it (what
was held back is gone), or when, near a hit in the sync, it lasts as long
as the lock's confirmation; otherwise it came late (a worker or device
held up on a loaded machine) and all the sound was still played. Held-back
sound must stay within what the sync rule allows: nothing near the lone
hit, at most HELD_BACK_BLOCKS blocks for each place where the rule allows
it, and as much for each time the exchange's sender towards A ran dry or
A's receiver let blocks go (its starved counts), which moves the words.
The lone hit is judged only where no idle fill of a sender that ran dry lies
near it: fill of whole blocks leaves the sync's place as it was, yet the
decoder loses its lock over it.

A slip of the line's byte framing by 3 bits: silence, never noise, then
the tone again at its frequency and level.

Usage: rip_isdn_aptx_line.py RIP_A RIP_B EXCHANGE_SOCKET WORK_DIR
Rows (APTX_LINE_ROWS, comma-separated indices) pick from ROWS."""
import cmath
import glob
import math
import os
import struct
import sys
import time

import rip_isdn_calls as rip
from rip_isdn_aptx_calls import CALLER, CONVERTED_DB, answer_with, decoder_format, fit, left_channel, run_rows
from rip_isdn_matrix import DecoderWatch, forget_played, hold_format, played

TONE_B = 440.0
DEVICE_RATE = 48000
BLOCK = DEVICE_RATE // 100
LINE_RATE = 8000  # bytes a second on a B-channel
# Seconds the line stays bad before the hang-up, and the part of the call
# judged: its end, less the last quarter second, from a second before the fault.
FAULT_S = 9
JUDGED_S = 10
# The tone must be back for at least this long before the end after a slip;
# the blocks before its silence where the slip may already sound.
BACK_S = 2
SLIP_LEAD_BLOCKS = 5
# The chosen hits, in seconds after the fault begins, each placed on the
# line this long ahead.
LONE_HIT_S, DOUBLE_HIT_S = 2.0, 6.5
HIT_LEAD_S = 1
# Standard apt-X, one channel: 128 words of 2 bytes a block, ten of them
# with a bit of the sync pattern, a word apart (then one flag bit).
STD_BLOCK_BYTES = 256
STD_SYNC_BITS = 10
# Enhanced apt-X, one channel: a sync cycle of 16 code words of 2 bytes.
ENH_CYCLE_BYTES = 32
# Sound a decoder may hold back for one place where the sync rule allows it:
# the rest of its check, the confirmation of the lock (128 ms), the stretch
# it decodes at once, and a lock found again when the errors dropped it.
HELD_BACK_BLOCKS = 40
# A decoder that holds its sound back waits for its lock to hold 128 ms:
# some 12 blocks of silence at least, less what its device still had queued.
CONFIRM_BLOCKS = 8
# A decoder's device may play what it still had queued amid what it held
# back: silences this close are one.
JOIN_BLOCKS = 5
# A run of 0xFF this long amid the tone is idle fill of a sender that ran
# dry: the tone's apt-X words never make one.
FILL_BYTES = 16
# How far the line position of a silence is known from the end of the call.
LINE_SLACK_S = 1.2
# The tone in step across a silence: its phase within 6 samples.
IN_STEP_RAD = 6 * 2 * math.pi * TONE_B / DEVICE_RATE

STANDARD, ENHANCED = 256, 272

# name, B's answer (coding, sample rate), fault on A's line: ("errors", rate) or ("slip", bits)
ROWS = [
    ("standard apt-X 64k, bit errors 1e-5", STANDARD, 16000, ("errors", 1e-5)),
    ("standard apt-X 64k, bit errors 1e-4", STANDARD, 16000, ("errors", 1e-4)),
    ("enhanced apt-X 64k, bit errors 1e-5", ENHANCED, 15754, ("errors", 1e-5)),
    ("enhanced apt-X 64k, bit errors 1e-4", ENHANCED, 15754, ("errors", 1e-4)),
    ("standard apt-X 64k, slip of 3 bits", STANDARD, 16000, ("slip", 3)),
    ("enhanced apt-X 64k, slip of 3 bits", ENHANCED, 15754, ("slip", 3)),
]


def has_gap(block):
    """A run of digital silence: the device had nothing to play. A tone's
    own samples are 0 at most twice in a row."""
    run = 0
    for x in block:
        run = run + 1 if x == 0 else 0
        if run >= 8:
            return True
    return False


def judged_window(samples):
    end = len(samples)
    while end > 0 and samples[end - 1] == 0:
        end -= 1
    return max(0, end - JUDGED_S * DEVICE_RATE), max(0, end - DEVICE_RATE // 4)


def judge(samples):
    """Per 10 ms block over the judged window: 'lost' (silence in it),
    'noise' (sound that is not the tone) or 'tone'; and the tone's median
    amplitude."""
    start, end = judged_window(samples)
    window = samples[start:end]
    blocks = [window[s:s + BLOCK] for s in range(0, len(window) - BLOCK + 1, BLOCK)]
    fits = [fit(b, 2 * math.pi * TONE_B / DEVICE_RATE) for b in blocks]
    if not fits:
        return [], 0
    median = sorted(a for a, _ in fits)[len(fits) // 2]
    kinds = []
    for block, (amplitude, residual) in zip(blocks, fits):
        if has_gap(block) or max(abs(x) for x in block) < 64:
            kinds.append("lost")
        elif amplitude >= median / 2 and snr_db(amplitude, residual) >= 20:
            kinds.append("tone")
        elif any(is_tone(block[:cut], median) and is_tone(block[cut:], median) for cut in range(96, BLOCK - 95, 48)):
            # The tone on either side of a jump in its phase: a device that
            # caught up with its clock, not the decoder.
            kinds.append("tone")
        else:
            kinds.append("noise")
    return kinds, median


def snr_db(amplitude, residual):
    return 10 * math.log10(max(amplitude * amplitude / 2, 1e-3) / max(residual, 1e-3))


def is_tone(samples, median):
    amplitude, residual = fit(samples, 2 * math.pi * TONE_B / DEVICE_RATE)
    return amplitude >= median / 2 and snr_db(amplitude, residual) >= 20


def phase_at(samples, origin):
    """The tone's phase at sample `origin` (which may lie outside them),
    from a least-squares fit of sin and cos about it."""
    w = 2 * math.pi * TONE_B / DEVICE_RATE
    n = len(samples)
    ss = sc = cc = xs = xc = 0.0
    for i, x in enumerate(samples):
        s, c = math.sin(w * (i - origin)), math.cos(w * (i - origin))
        ss, sc, cc, xs, xc = ss + s * s, sc + s * c, cc + c * c, xs + x * s, xc + x * c
    det = ss * cc - sc * sc or 1e-9
    a, b = (xs * cc - xc * sc) / det, (xc * ss - xs * sc) / det
    return cmath.phase(complex(a, b)) if n else 0.0


def silences(samples, start, end):
    """The stretches of digital silence in [start, end), joined where less
    than JOIN_BLOCKS of sound lies between them: (first, last + 1) sample."""
    runs, run_start = [], None
    for i in range(start, end):
        if samples[i] == 0:
            if run_start is None:
                run_start = i
            continue
        if run_start is not None and i - run_start >= 8:
            if runs and run_start - runs[-1][1] < JOIN_BLOCKS * BLOCK:
                runs[-1] = (runs[-1][0], i)
            else:
                runs.append((run_start, i))
        run_start = None
    return runs


def held_back(samples, gap):
    """Whether the tone after a silence is out of step with the tone before
    it: sound was dropped, not delayed."""
    first, last = gap
    side = BLOCK // 2
    if first < side or last + side > len(samples):
        return True
    before = phase_at(samples[first - side:first], side)
    after = phase_at(samples[last:last + side], 0)
    jump = abs((after - before + math.pi) % (2 * math.pi) - math.pi)
    return jump > IN_STEP_RAD


def line_capture(work, inverted):
    """The bytes the exchange clocked towards A in the newest call, with the
    bits it inverted put back: what the sender sent. An error in the sync
    bits would otherwise hide the sync's place, or move it by a word (one in
    its first bit leaves the next ten bits steady)."""
    paths = sorted(glob.glob(os.path.join(work, "c1b0-call*.raw")),
                   key=lambda p: int(p.rsplit("call", 1)[1].split(".")[0]))
    line = bytearray(open(paths[-1], "rb").read() if paths else b"")
    for byte, mask in inverted:
        if byte < len(line):
            line[byte] ^= mask
    return bytes(line)


def standard_sync_place(line, first, last):
    """Where standard apt-X carries its sync pattern on the line, from the
    bytes [first, last): (offset modulo a block of the byte of its first
    bit, mask of the bit), found as the one run of ten bits, a word apart,
    that is the same in every block; None when no run is."""
    blocks = (last - first) // STD_BLOCK_BYTES - 1
    if blocks < 20:
        return None
    steady = set()
    for offset in range(STD_BLOCK_BYTES):
        start = first + (offset - first) % STD_BLOCK_BYTES
        column = line[start:start + blocks * STD_BLOCK_BYTES:STD_BLOCK_BYTES]
        for bit in range(8):
            values = {b >> bit & 1 for b in column}
            if len(values) == 1:
                steady.add((offset, bit))
    runs = [(offset, bit) for offset, bit in steady
            if all(((offset + 2 * i) % STD_BLOCK_BYTES, bit) in steady for i in range(STD_SYNC_BITS))
            and ((offset - 2) % STD_BLOCK_BYTES, bit) not in steady]
    return (runs[0][0], 1 << runs[0][1]) if len(runs) == 1 else None


def sync_places_over(line):
    """The sync's place in each stretch of two seconds of the line, a second
    apart: (first byte, last byte, place or None). A sender that runs dry
    moves the words on the line and so the place."""
    return [(first, first + 2 * LINE_RATE, standard_sync_place(line, first, first + 2 * LINE_RATE))
            for first in range(0, max(0, len(line) - 2 * LINE_RATE) + 1, LINE_RATE)]


def fill_stretches(line):
    """Where on the line the sender ran dry and idle fill (0xFF) stood in for
    its bytes, after its data had begun. A stretch of whole blocks leaves the
    sync's place as it was, yet the decoder lost it there."""
    begun = next((i for i, b in enumerate(line) if b != 0xFF), len(line))
    starts, run = [], 0
    for i in range(begun, len(line)):
        run = run + 1 if line[i] == 0xFF else 0
        if run == FILL_BYTES:
            starts.append(i - run + 1)
    return starts


def sync_place_at(windows, byte):
    """The sync's place around a byte of the line, or None when the
    stretches about it disagree or show none (its words moved near it, or
    errors hit its sync bits there)."""
    around = {place for first, last, place in windows if first <= byte < last and place}
    if not around:
        # Bits hit in the sync break its pattern in the stretches about
        # them: then the nearest stretches on either side say it, the one
        # before alone at the end of the line.
        around = set([place for first, last, place in windows if last <= byte and place][-1:] +
                     [place for first, last, place in windows if first > byte and place][:1])
    return around.pop() if len(around) == 1 else None


def sync_places(coding, windows, inverted):
    """Each inverted bit that lies where the sync rule looks, by the place
    it looks: standard, the sync slot of its block; enhanced, where it lies
    (every code word carries a sync bit in its parity). And the bits whose
    place is not known."""
    places, unplaced = {}, []
    for byte, mask in inverted:
        if coding == STANDARD:
            sync = sync_place_at(windows, byte)
            if sync is None:
                unplaced.append(byte)
                continue
            offset, sync_mask = sync
            into = (byte - offset) % STD_BLOCK_BYTES
            if mask & sync_mask and into % 2 == 0 and into // 2 < STD_SYNC_BITS:
                places.setdefault(byte - into, []).append(byte)
        else:
            places.setdefault(byte, []).extend([byte] * bin(mask).count("1"))
    return places, unplaced


def allowed_places(coding, places):
    """Places where the rule lets a decoder hold its sound back: two or more
    bits in one standard sync slot; for enhanced apt-X, two bits that may
    fall into one sync cycle or two that follow each other (a check compares
    the last cycle with the one before): less than two cycles apart."""
    if coding == STANDARD:
        return [k for k, v in places.items() if len(v) >= 2]
    bits = sorted(b for v in places.values() for b in v)
    allowed = []
    for first, second in zip(bits, bits[1:]):
        if second - first < 2 * ENH_CYCLE_BYTES and (not allowed or first - allowed[-1] >= 2 * ENH_CYCLE_BYTES):
            allowed.append(first)
    return allowed


def read_inverted(path):
    """Every byte the exchange inverted bits of towards A: (byte, mask)."""
    entries = []
    while True:
        words = rip.exchange(path, f"inverted 1 0 {len(entries)}").split()
        if not words or not words[0].isdigit():
            return entries
        entries += [tuple(int(v) for v in w.split(":")) for w in words[1:]]
        if len(entries) >= int(words[0]) or len(words) == 1:
            return entries


def starved(path):
    words = rip.exchange(path, "starved 1 0").split()
    return (int(words[1]), int(words[3])) if len(words) == 4 else (0, 0)


def chosen_hit(coding, path, work, bits):
    """Asks the exchange to invert `bits` bits where the sync is read, a
    second ahead on the line: one sync slot (standard apt-X) or code words
    that follow each other (enhanced). Returns ([(byte, mask)], the sync's
    place it went by), or (None, the reason)."""
    if coding == ENHANCED:
        # Any bit of a code word is a doubt.
        at = int(rip.exchange(path, "clocked 1 0")) + HIT_LEAD_S * LINE_RATE
        hit = [(at + 2 * i, 0x10) for i in range(bits)]
        place = None
    else:
        # The capture is written in pieces, and a sender that runs dry moves
        # the words: the place is read from the latest two seconds there are.
        deadline = time.time() + 10
        while True:
            line = line_capture(work, read_inverted(path))
            place = standard_sync_place(line, max(0, len(line) - 2 * LINE_RATE), len(line))
            if place is not None or time.time() > deadline:
                break
            time.sleep(0.5)
        if place is None:
            return None, "no sync found on the line in the latest two seconds captured"
        offset, mask = place
        at = int(rip.exchange(path, "clocked 1 0")) + HIT_LEAD_S * LINE_RATE
        slot = at + (offset - at) % STD_BLOCK_BYTES
        hit = [(slot + 2 * (4 + 3 * i), mask) for i in range(bits)]
    for byte, mask in hit:
        reply = rip.exchange(path, f"flip 1 0 {byte} {mask}")
        if reply != "ok":
            return None, f"the exchange says {reply!r} to flip {byte}"
    return (hit, place), None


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
    starved_before = starved(path)
    # Towards A: controller 1, channel 0.
    request = f"errors 1 0 {amount} 4711" if verb == "errors" else f"slip 1 0 {amount}"
    reply = rip.exchange(path, request)
    if reply != "ok":
        rip.fail(f"{name}: the exchange says {reply!r} to {request!r}")
    began = time.time()
    # The lone hit, then the double one, each placed just ahead.
    planned = [(LONE_HIT_S, 1), (DOUBLE_HIT_S, 2)] if verb == "errors" else []
    hits = []
    while time.time() < began + FAULT_S:
        if planned and time.time() >= began + planned[0][0] - HIT_LEAD_S:
            hit, why = chosen_hit(coding, path, work, planned.pop(0)[1])
            if hit is None:
                rip.fail(f"{name}: {why}")
            hits.append(hit)
        for w in watches.values():
            w.pump()
    flipped = rip.exchange(path, "flipped 1 0")
    stop_clocked = int(rip.exchange(path, "clocked 1 0"))
    inverted = read_inverted(path)
    starved_after = starved(path)
    a.send(rip.STOP_CONNECTION)
    if not a.wait_state(16, 20, [b]) or not b.wait_state(16, 20, [a]):
        rip.fail(f"{name}: hang-up: A {a.states} B {b.states}")
    sink = played(work, "a")
    if sink is None:
        rip.fail(f"{name}: A wrote no sound")
        return
    samples = left_channel(sink, 1)
    kinds, median = judge(samples)
    os.replace(sink, os.path.join(work, f"{name.replace(' ', '_').replace(',', '')}-a.raw"))
    lost, noise = kinds.count("lost"), kinds.count("noise")
    print(f"{name}: {flipped} bits inverted towards A; of {len(kinds)} blocks of 10 ms A played "
          f"{lost} lost, {noise} noise; A's decoder formats {watches[a.name].changes} reports", flush=True)
    if len(kinds) < (JUDGED_S - 1) * 100:
        rip.fail(f"{name}: only {len(kinds)} blocks played")
        return
    if verb == "errors":
        judge_errors(name, coding, work, samples, inverted, hits, starved_after[0] - starved_before[0],
                     starved_after[1] - starved_before[1], stop_clocked)
        if noise > 2 * int(flipped or 0) + 2:
            rip.fail(f"{name}: {noise} blocks of noise from {flipped} bit errors")
    else:
        judge_slip(name, coding, kinds, median)


def judge_errors(name, coding, work, samples, inverted, hits, underruns, overruns, stop_clocked):
    """Sound held back against what the sync rule allows: none near the lone
    hit, at most HELD_BACK_BLOCKS for each place the rule allows it."""
    if len(hits) != 2 or None in hits:
        return
    (lone, lone_sync), (double, double_sync) = hits
    line = line_capture(work, inverted)
    windows = sync_places_over(line) if coding == STANDARD else []
    places, unplaced = sync_places(coding, windows, inverted)
    allowed = allowed_places(coding, places)
    # The chosen bits where the sync is read: one in its own place, two in
    # one; unless a sender that ran dry moved the words between the reading
    # of their place and their time on the line.
    placed = coding == ENHANCED or all(sync_place_at(windows, hit[0][0]) == sync
                                       for hit, sync in ((lone, lone_sync), (double, double_sync)))
    lone_place = [k for k, v in places.items() if lone[0][0] in v]
    double_places = [k for k, v in places.items() if any(byte in v for byte, _ in double)]
    if placed and (not lone_place or len(double_places) != (1 if coding == STANDARD else 2)):
        rip.fail(f"{name}: the chosen bits missed the sync (lone {lone_place}, double {double_places})")
    # Where on the line each stretch of silence began: the sound ended as
    # the line reached stop_clocked, give or take the delay through A and
    # its hang-up, which LINE_SLACK_S covers.
    first, end = judged_window(samples)
    last_sound = len(samples)
    while last_sound > 0 and samples[last_sound - 1] == 0:
        last_sound -= 1
    held, late, held_near_lone = 0, 0, 0
    lone_byte = lone[0][0]
    where = []  # silences: kind, seconds on the line after the lone hit, blocks
    for gap in silences(samples, first, end):
        blocks = (gap[1] - gap[0] + BLOCK - 1) // BLOCK
        at = stop_clocked - (last_sound - gap[0]) * LINE_RATE // DEVICE_RATE
        near_lone = abs(at - lone_byte) < LINE_SLACK_S * LINE_RATE
        near_sync = near_lone or any(abs(at - p) < LINE_SLACK_S * LINE_RATE for p in allowed)
        # Near a hit in the sync, a stretch the length of the lock's
        # confirmation counts as a decoder's whatever the phase says: the
        # tone repeats every 2.27 ms, and the decoder holds back whole
        # stretches of 24 ms, so some lengths land back in step by chance.
        if not held_back(samples, gap) and not (near_sync and blocks >= CONFIRM_BLOCKS):
            late += blocks
            where.append(f"late {(at - lone_byte) / LINE_RATE:+.2f} s: {blocks}")
            continue
        held += blocks
        where.append(f"held {(at - lone_byte) / LINE_RATE:+.2f} s: {blocks}")
        if near_lone:
            held_near_lone += blocks
    # The lone hit is judged where nothing else the rule allows, no move of
    # the words and no idle fill lies near it.
    slack = LINE_SLACK_S * LINE_RATE
    fill = fill_stretches(line)
    lone_alone = placed and not any(abs(p - lone_byte) < 2 * slack for p in allowed + unplaced + fill)
    # Two bits whose place is not known that could share a sync slot count
    # as a place the rule allows.
    unplaced_pairs = sum(1 for x, y in zip(unplaced, unplaced[1:]) if y - x < STD_BLOCK_BYTES)
    allowance = HELD_BACK_BLOCKS * (len(allowed) + unplaced_pairs + underruns + overruns)
    fill_at = [round((f - lone_byte) / LINE_RATE, 2) for f in fill]
    print(f"{name}: {len(inverted)} bytes hit, {sum(len(v) for v in places.values())} bits where the sync is "
          f"read ({len(unplaced)} not placed: the words moved there), {len(allowed)} places where the rule lets "
          f"the decoder hold back, sender ran dry {underruns} (fill at {fill_at} s after the lone hit), "
          f"receiver lost {overruns}; silent blocks: {held} "
          f"held back (allowed {allowance}), of them {held_near_lone} near the lone hit "
          f"({'judged' if lone_alone else 'not judged: the words moved, or more bits, near it'}), {late} late "
          f"(load: the sound all played); silences by line time after the lone hit (the double "
          f"{DOUBLE_HIT_S - LONE_HIT_S:+.1f} s) and their blocks: {where}", flush=True)
    if held > allowance:
        rip.fail(f"{name}: {held} blocks held back, the rule allows {allowance}")
    if lone_alone and held_near_lone > 0:
        rip.fail(f"{name}: {held_near_lone} blocks held back for one bit error in the sync")


def judge_slip(name, coding, kinds, median):
    """Silence, never noise, then the tone again at its level."""
    # The slip's silence: the first stretch of it as long as a lock takes,
    # from the fault on (shorter ones are a loaded machine's).
    fault = int((JUDGED_S - FAULT_S - 0.25) * 100)
    first_lost, silent = None, 0
    for i in range(fault, len(kinds)):
        run = next((j for j, k in enumerate(kinds[i:]) if k == "tone"), len(kinds) - i)
        if kinds[i] == "lost" and run >= CONFIRM_BLOCKS:
            first_lost, silent = i, run
            break
    back = kinds[-BACK_S * 100:]
    level = 20 * math.log10(max(median, 1) / (rip.LEVEL * 32767))
    if first_lost is None:
        rip.fail(f"{name}: no silence after the slip")
        return
    print(f"{name}: silence from block {first_lost} (the slip at {fault}) for {silent} blocks; the last {BACK_S} s: "
          f"{back.count('tone')} tone blocks at {TONE_B:.0f} Hz, level {level:+.2f} dB "
          f"(through both converters {CONVERTED_DB:+.2f} dB)", flush=True)
    if back.count("tone") < len(back) // 2 or "noise" in back:
        rip.fail(f"{name}: the tone is not back: {back.count('tone')} of {len(back)} blocks")
    if abs(level - CONVERTED_DB) > 1.5:
        rip.fail(f"{name}: the tone is back at {level:+.2f} dB")
    # Noise of the slip: from a little before its silence until a second
    # after the tone is back (later the tone's own blocks speak; a device
    # that jumps to catch up with its clock spoils a block of its own).
    span = kinds[max(0, (first_lost or 0) - SLIP_LEAD_BLOCKS):(first_lost or 0) + silent + 100]
    noise = span.count("noise")
    # A decoder that has found its lock again starts from rest: the first
    # block of its sound may be its settling, not yet the tone.
    settling = sum(1 for before, kind in zip(span, span[1:]) if before == "lost" and kind == "noise")
    print(f"{name}: {noise} blocks of noise about the slip, {settling} of them where the sound came back",
          flush=True)
    # Standard apt-X plays the words between the slip and its next sync
    # slot (32 ms) before it falls silent; the enhanced kind none.
    if noise - settling > (4 if coding == STANDARD else 0):
        rip.fail(f"{name}: {noise - settling} blocks of noise after the slip")


def main():
    return run_rows("APTX_LINE_ROWS", ROWS, run)


if __name__ == "__main__":
    sys.exit(main())
