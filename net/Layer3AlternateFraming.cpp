#include "net/Layer3AlternateFraming.h"

#include "common/Codes.h"
#include "net/BChannelFraming.h"
#include "net/ChannelAligner.h"

namespace {
constexpr int kFirstMarker = 24;   // the block with counter 0
constexpr int kSecondMarker = 25;  // the block with counter 1
constexpr int kStraddlingMarker = 26;
// A channel's marker comes round once in 16 of its frames: the partner of a
// marker is the other channel's marker that came off the line less than
// half that before or after it.
constexpr int kMarkerWindowFrames = 8;
constexpr int kMarkerCycleFrames = 17;

bool IsPairMarker(int m) { return m == kFirstMarker || m == kSecondMarker; }
}  // namespace

CLayer3AlternateFraming::CLayer3AlternateFraming(CChannelAligner& aligner)
    : m_aligner(aligner), m_markerSeenAt{AlignerChannel::kNever, AlignerChannel::kNever} {}

// Whether a full header's format is the locked stream's.
bool CLayer3AlternateFraming::IsStreamFrame(const AlignerChannel& c, const AudioFormat& f) const {
    return f.bitRate == 128000 && f.frameBytes == c.frameLength;
}

bool CLayer3AlternateFraming::FrameStartsAt(const AlignerChannel& c, int pos, bool) const {
    AudioFormat f;
    return m_aligner.CheckHeader(c, pos, c.shift, true, &f) && IsStreamFrame(c, f);
}

bool CLayer3AlternateFraming::Layer3FrameStartsAt(const AlignerChannel& c, const int (&at)[4]) const {
    AudioFormat f;
    return m_aligner.Layer3HeaderAt(c, at, &f) && IsStreamFrame(c, f);
}

// The Layer III marker of a channel's frame at its position, or -1 when the
// header there is no 128 kbit/s Layer III header.
int CLayer3AlternateFraming::Marker(const AlignerChannel& c, AudioFormat* found) {
    if (!m_aligner.CheckHeader(c, 0, c.shift, true, found) || found->bitRate != 128000) return -1;
    const int len = found->frameBytes;
    if (len != c.frameLength || c.fill < len + 1) return -1;
    uint8_t* block = m_aligner.m_scratch.data();
    for (int k = 0; k < len; ++k) block[k] = static_cast<uint8_t>(c.ByteAt(k) ^ kLayer3Flip);
    return CBChannelFraming::ReadLayer3Marker(block, len);
}

// Channel x holds a marker at its front and the other channel does not: the
// other channel's marker that came off the line within the window around it
// is its partner. When the other channel showed it already, or its front
// is past the window without one, x's marker has no partner left and x goes
// on to its next; else the other channel takes frames towards it. The
// counters alone cannot tell which channel is ahead: the other channel's
// marker of the next cycle would pair blocks 32 apart.
void CLayer3AlternateFraming::SeekMarkerPartner(int x) {
    CChannelAligner& al = m_aligner;
    AlignerChannel& holder = al.m_channels[x];
    AlignerChannel& other = al.m_channels[1 - x];
    const int64_t at = al.ArrivedAt(holder);
    const int64_t window = static_cast<int64_t>(kMarkerWindowFrames) * holder.frameLength;
    const int64_t seen = m_markerSeenAt[1 - x];
    const bool passed = seen > at - window && seen < at + window;
    if (passed || al.ArrivedAt(other) >= at + window) al.TakeFrame(holder);
    else al.TakeFrame(other);
}

// The channels taken in turn hand on the blocks in the order sent: the
// block after one with counter 0 has counter 1, and only that one. A
// channel that lost a block of its own (a receiver held up past what the
// line queues) breaks the turn while both headers still hold.
bool CLayer3AlternateFraming::InTurn(int marker) const {
    if (marker < 0) return false;
    if (m_lastMarker == kFirstMarker) return marker == kSecondMarker;
    return marker != kSecondMarker || m_lastMarker < 0;
}

// Both channels keep their locks and the format stands; only their pairing
// is found again behind the markers, as when locking in.
void CLayer3AlternateFraming::PairAgain() {
    m_aligner.m_locked = 0;
    m_aligner.m_lockIn = 0;
    for (int i = 0; i < 2; ++i) {
        m_aligner.m_channels[i].quietSince = AlignerChannel::kNever;
        m_markerSeenAt[i] = AlignerChannel::kNever;
    }
}

void CLayer3AlternateFraming::Extract() {
    CChannelAligner& al = m_aligner;
    if (al.m_channelCount < 2) return;
    AlignerChannel& a = al.m_channels[0];
    AlignerChannel& b = al.m_channels[1];
    if (a.IsLocked() != b.IsLocked()) {
        AlignerChannel& c = a.IsLocked() ? a : b;
        if (c.fill > c.frameLength) al.TakeFrame(c);
        return;
    }
    if (!a.IsLocked()) return;
    if (!al.RideIdleFill(a, *this) || !al.RideIdleFill(b, *this)) return;
    if (a.fill <= a.frameLength || b.fill <= b.frameLength) return;
    int m[2] = {-1, -1};
    AudioFormat f[2];
    for (int i = 0; i < 2; ++i) {
        AlignerChannel& c = al.m_channels[i];
        m[i] = Marker(c, &f[i]);
        // A sender held up right after a block's first bytes leaves the fill
        // inside its header.
        if (m[i] < 0 && (al.m_locked || c.IsHeld())) {
            const IdleFill idle = al.CutIdleFill(c, *this);
            if (!al.GoesOn(c, idle)) return;
            if (idle == IdleFill::kSkipped) m[i] = Marker(c, &f[i]);
        }
        if (m[i] < 0) al.LoseLock(c);
    }
    if (m[0] < 0 || m[1] < 0) return;
    // A block of two MPEG-2 mono frames carries its marker one bit in each:
    // read from a block's second frame on, the bits of two blocks give a
    // value no block carries. That channel moves on by one frame.
    for (int i = 0; i < 2; ++i) {
        if (m[i] != kStraddlingMarker) continue;
        // Locked, the channel lost a frame of its own: both keep their
        // locks on the format (a full reset would leave them locked on
        // none, and nothing would ever take their frames again).
        AlignerChannel& c = al.m_channels[i];
        c.Drop(c.frameLength / 2);
        c.lock = ChannelLock::kLocked;
        if (al.m_locked) PairAgain();
        return;
    }
    // Both headers hold: the locks are good, however long the markers take
    // to come round (once in 16 frames of a channel).
    a.taken = 0;
    b.taken = 0;
    if (!al.m_locked) Pair(m, f);
    else TakeInTurn();
}

void CLayer3AlternateFraming::Pair(const int (&m)[2], const AudioFormat (&f)[2]) {
    CChannelAligner& al = m_aligner;
    AlignerChannel& a = al.m_channels[0];
    AlignerChannel& b = al.m_channels[1];
    for (AlignerChannel* c : {&a, &b}) {
        if (!c->IsHeld()) {
            const bool again = c->fill > c->frameLength + 5 && FrameStartsAt(*c, c->frameLength, true);
            c->lock = again ? ChannelLock::kHeld : ChannelLock::kLocked;
            continue;
        }
        if (!al.GoesOn(*c, al.CutIdleFill(*c, *this))) return;
    }
    for (int i = 0; i < 2; ++i) {
        AlignerChannel& c = al.m_channels[i];
        if (c.quietSince == AlignerChannel::kNever) c.quietSince = al.ArrivedAt(c);
        if (IsPairMarker(m[i])) {
            m_markerSeenAt[i] = al.ArrivedAt(c);
            c.quietSince = al.ArrivedAt(c);
        }
    }
    // A channel locked on a block's second frame never shows a marker:
    // after a whole marker cycle without one it searches again.
    for (int i = 0; i < 2; ++i) {
        AlignerChannel& c = al.m_channels[i];
        if (al.ArrivedAt(c) - c.quietSince <= kMarkerCycleFrames * static_cast<int64_t>(c.frameLength)) continue;
        c.Drop(1);
        c.Unlock();
        return;
    }
    const bool pair =
        (m[0] == kFirstMarker && m[1] == kSecondMarker) || (m[0] == kSecondMarker && m[1] == kFirstMarker);
    const int64_t apart = al.ArrivedAt(a) - al.ArrivedAt(b);
    const int64_t window = static_cast<int64_t>(kMarkerWindowFrames) * a.frameLength;
    if (pair && (apart >= window || apart <= -window)) {
        // Markers of two cycles: the older one's partner went by.
        al.TakeFrame(apart < 0 ? a : b);
    } else if (pair) {
        al.m_locked = 1;
        m_lastMarker = -1;
        m_next = m[0] == kFirstMarker ? 0 : 1;
        al.m_detected = f[m_next];
        al.PublishDetected();
        al.m_outCapacity = al.m_detected.frameBytes;
        al.m_lockIn = 0;
        al.m_outFill = 0;
        al.TakeFrame(a);
        al.TakeFrame(b);
    } else if (IsPairMarker(m[0]) != IsPairMarker(m[1])) {
        SeekMarkerPartner(IsPairMarker(m[0]) ? 0 : 1);
    } else {
        al.TakeFrame(a);
        al.TakeFrame(b);
    }
}

void CLayer3AlternateFraming::TakeInTurn() {
    CChannelAligner& al = m_aligner;
    AlignerChannel& c = al.m_channels[m_next];
    if (!al.GoesOn(c, al.CutIdleFill(c, *this))) return;
    AudioFormat found;
    const int marker = Marker(c, &found);
    if (c.broken) {
        // Its bytes, the marker too, cannot be told: it comes in turn.
        m_lastMarker = m_lastMarker == kFirstMarker ? kSecondMarker : -1;
    } else if (!InTurn(marker)) {
        PairAgain();
        return;
    } else {
        m_lastMarker = marker;
    }
    const int len = c.frameLength;
    if (al.m_outCapacity - al.m_outFill >= len && !c.broken) {
        uint8_t* out = al.m_out.data() + al.m_outFill;
        for (int k = 0; k < len; ++k) out[k] = static_cast<uint8_t>(c.ByteAt(k) ^ kLayer3Flip);
        al.m_outFill += len;
    }
    al.TakeFrame(c);
    m_next ^= 1;
}
