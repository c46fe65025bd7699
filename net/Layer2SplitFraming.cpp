#include "net/Layer2SplitFraming.h"

#include <algorithm>

#include "common/Codes.h"
#include "common/MpegHeader.h"
#include "net/ChannelAligner.h"
#include "net/IsdnCarriage.h"

namespace {
constexpr int kCounterHalfCircle = 16;
// A channel alone keeps this many of its newest half frames for the other.
constexpr int kHeldHalves = 16;
// The first two bytes of a half header that stay from frame to frame: all
// but the mode extension's high bit on the odd-bit half, and the mode's
// low bit (stereo or joint stereo) and the mode extension's low bit on the
// even-bit half.
constexpr int kOddHalfSteadyBits = 0xFFFB;
constexpr int kEvenHalfSteadyBits = 0xFFF3;

bool IsFamily48(int sampleRate) { return sampleRate == 48000 || sampleRate == 24000; }
}  // namespace

// The odd-bit nibble holds the frame byte's bits 7, 5, 3, 1, the even-bit
// nibble its bits 6, 4, 2, 0.
CLayer2SplitFraming::CLayer2SplitFraming(CChannelAligner& aligner) : m_aligner(aligner) {
    for (int i = 0; i < 256; ++i) {
        int o = 0;
        o |= (i & 0x80);
        o |= ((i >> 6) & 1) << 5;
        o |= ((i >> 5) & 1) << 3;
        o |= ((i >> 4) & 1) << 1;
        o |= ((i >> 3) & 1) << 6;
        o |= ((i >> 2) & 1) << 4;
        o |= ((i >> 1) & 1) << 2;
        o |= i & 1;
        m_interleave[i] = static_cast<uint8_t>(o);
    }
}

bool CLayer2SplitFraming::FrameStartsAt(const AlignerChannel& c, int pos, bool counterSeen) const {
    const AudioFormat& stream = m_aligner.m_detected;
    int role = 0, half = 0, rate = 0;
    return m_aligner.CheckHalfHeader(c, pos, c.shift, IsFamily48(stream.sampleRate), &role, &half, &rate,
                                     counterSeen) &&
           half == c.frameLength && rate == stream.sampleRate && role == c.role;
}

// A half header is too short a sign alone (fill reads as one on the
// even-bit channel at 24 kHz): a half frame ends in its channel's counter
// (below 32 on the odd-bit channel, 32 to 63 on the even-bit one) and the
// next one begins as the one at the front does, but for the header bits
// that change from frame to frame.
bool CLayer2SplitFraming::BlockEndsAt(const AlignerChannel& c, int second, int last, int next) const {
    const int steady = c.role == 0 ? kOddHalfSteadyBits : kEvenHalfSteadyBits;
    const auto header = [&](int first, int then) { return (c.ByteAt(first) << 8 | c.ByteAt(then)) & steady; };
    return c.ByteAt(last) >> kCounterRoleShift == c.role && header(next, next + 1) == header(0, second);
}

void CLayer2SplitFraming::Resync() {
    for (AlignerChannel& c : m_aligner.m_channels) {
        c.Drop(1);
        c.Unlock();
    }
    if (m_aligner.m_locked) m_aligner.FullReset();
}

void CLayer2SplitFraming::Extract() {
    CChannelAligner& al = m_aligner;
    AlignerChannel& a = al.m_channels[0];
    AlignerChannel& b = al.m_channels[1];
    if (al.m_channelCount < 2) return;
    for (AlignerChannel* c : {&a, &b}) {
        if (c->IsLocked() && c->fill <= c->frameLength) return;
    }
    for (AlignerChannel* c : {&a, &b}) {
        if (c->IsLocked() && !al.RideIdleFill(*c, *this)) return;
    }
    // Fill inside a half frame goes before its counter is read.
    if (al.m_locked) {
        for (AlignerChannel* c : {&a, &b}) {
            if (!al.GoesOn(*c, al.CutIdleFill(*c, *this))) return;
        }
    }
    const AudioFormat& stream = al.m_detected;
    bool valid[2] = {false, false};
    int roles[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        AlignerChannel& c = al.m_channels[i];
        if (!c.IsLocked()) continue;
        int role = 0, half = 0, rate = 0;
        valid[i] = al.CheckHalfHeader(c, 0, c.shift, IsFamily48(stream.sampleRate), &role, &half, &rate) &&
                   half == c.frameLength && rate == stream.sampleRate;
        roles[i] = role;
        if (!valid[i]) al.LoseLock(c);
    }
    if (!valid[0] && !valid[1]) return;
    if (valid[0] != valid[1]) {
        // The other channel of the split is still searching (at the start,
        // or again after a loss): this one keeps its newest half frames for
        // it, as many as the counters can still tell apart. Taking them all
        // as they come would leave the other channel, once found, behind by
        // the delay and the search together: 16 or more frames, which the
        // 5-bit counters pair with the wrong halves, and a lone channel's
        // takes while locking in would run out before the pair is found.
        AlignerChannel& c = valid[0] ? a : b;
        if (c.fill > kHeldHalves * c.frameLength) al.TakeFrame(c);
        return;
    }
    if (roles[0] == roles[1]) {
        Resync();
        return;
    }
    const int h = a.ByteAt(a.frameLength - 1) & kCounterMask;
    const int l = b.ByteAt(b.frameLength - 1) & kCounterMask;
    if (h != l) {
        const int lead = FrontLead(a, b, h, l);
        if (lead == 0) {
            Resync();
            return;
        }
        // The channel behind takes a frame.
        al.TakeFrame(lead > 0 ? b : a);
        return;
    }
    const int frame = 2 * a.frameLength;
    if (!al.m_locked) {
        // Both channels drop as many, so the pairs stay matched.
        const int surplus = al.LockInSurplus(std::min((a.fill - 1) / a.frameLength, (b.fill - 1) / b.frameLength));
        a.Drop(surplus * a.frameLength);
        b.Drop(surplus * b.frameLength);
    }
    if (al.m_outCapacity - al.m_outFill < frame || a.broken || b.broken) {
        al.TakeFrame(a);
        al.TakeFrame(b);
        return;
    }
    const AlignerChannel& odd = roles[0] == 0 ? a : b;
    const AlignerChannel& even = roles[0] == 0 ? b : a;
    uint8_t* out = al.m_out.data() + al.m_outFill;
    for (int k = 0; k < a.frameLength; ++k) {
        const int d = odd.ByteAt(k);
        const int e = even.ByteAt(k);
        out[2 * k] = m_interleave[(d & 0xF0) | (e >> 4)];
        out[2 * k + 1] = m_interleave[((d << 4) & 0xF0) | (e & 0x0F)];
    }
    MpegHeader hd;
    const bool ok = ParseMpegHeader(out, &hd) && hd.layer == 2 && hd.bitRate == 128000 &&
                    (hd.version == 1 || hd.version == 2) && (hd.samplingIndex == 1 || hd.samplingIndex == 2) &&
                    MpegBytesPer1152Samples(128000, hd.sampleRate) == frame;
    if (!ok) {
        Resync();
        return;
    }
    AudioFormat& found = al.m_detected;
    found.codingType = CodingCarriedAs(IsdnCarriage::kMpegLayer2);
    found.bitRate = 128000;
    found.sampleRate = hd.sampleRate;
    found.frameBytes = frame;
    found.deviceMode = DeviceModeOfMpegMode(hd.mode);
    // A matched pair proves both locks: only false locks run out of takes.
    a.taken = 0;
    b.taken = 0;
    al.TakeFrame(a);
    al.TakeFrame(b);
    if (!al.m_locked) al.LockIn(frame);
    if (al.m_locked) al.m_outFill += frame;
}

// By how many halves the front of `a` is newer than the front of `b` (their
// counters h and l differ); 0 when that cannot be told. The counters repeat
// every 32 halves, and a channel that holds halves back while the other
// searches (or a channel delayed on the line) may be more than 16 behind at
// its front. The newest whole halves of the two channels came off the line
// together, though: their counters give the skew of the channels, and the
// fronts lie that skew plus what each channel holds apart.
int CLayer2SplitFraming::FrontLead(const AlignerChannel& a, const AlignerChannel& b, int h, int l) const {
    const int wa = (a.fill - 1) / a.frameLength;
    const int wb = (b.fill - 1) / b.frameLength;
    const int na = a.ByteAt(wa * a.frameLength - 1) & kCounterMask;
    const int nb = b.ByteAt(wb * b.frameLength - 1) & kCounterMask;
    const int skew = (na - nb) & kCounterMask;
    if (skew != kCounterHalfCircle) {
        const int lead = (skew > kCounterHalfCircle ? skew - 2 * kCounterHalfCircle : skew) - (wa - wb);
        // Only when the newest halves carry the counters the fronts lead to.
        if (((h - l - lead) & kCounterMask) == 0) return lead;
    }
    // The fronts alone, as far as their counters tell: the smaller counter is
    // behind, unless the counters wrapped between the two.
    const int diff = (h - l) & kCounterMask;
    if (diff == kCounterHalfCircle) return 0;
    return diff < kCounterHalfCircle ? diff : diff - 2 * kCounterHalfCircle;
}
