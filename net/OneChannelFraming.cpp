#include "net/OneChannelFraming.h"

#include "common/Codes.h"
#include "net/ChannelAligner.h"
#include "net/IsdnCarriage.h"

bool COneChannelFraming::IsInverted() const {
    return IsdnCarriageOf(m_aligner.m_detected.codingType) == IsdnCarriage::kMpegLayer3;
}

bool COneChannelFraming::IsStreamFrame(const AlignerChannel& c, const AudioFormat& f) const {
    const AudioFormat& stream = m_aligner.m_detected;
    return f.codingType == stream.codingType && f.sampleRate == stream.sampleRate && f.bitRate == stream.bitRate &&
           f.frameBytes == c.frameLength;
}

bool COneChannelFraming::FrameStartsAt(const AlignerChannel& c, int pos, bool) const {
    AudioFormat f;
    return m_aligner.CheckHeader(c, pos, c.shift, IsInverted(), &f) && IsStreamFrame(c, f);
}

bool COneChannelFraming::FirstByteMayBeIdle(const AlignerChannel&) const { return !IsInverted(); }

bool COneChannelFraming::Layer3FrameStartsAt(const AlignerChannel& c, const int (&at)[4]) const {
    AudioFormat f;
    return m_aligner.Layer3HeaderAt(c, at, &f) && IsStreamFrame(c, f);
}

void COneChannelFraming::Extract() {
    CChannelAligner& a = m_aligner;
    if (a.m_first < 0) return;
    for (int i = 0; i < a.m_channelCount; ++i) {
        if (i != a.m_first) a.m_channels[i].fill = 0;
    }
    AlignerChannel& c = a.m_channels[a.m_first];
    if (!c.IsLocked() || c.fill < 5) return;
    if (!a.RideIdleFill(c, *this)) return;
    const bool inverted = IsInverted();
    // Only a frame of the stream found: the channel may be locked on the
    // headers of another (a 128 kbit/s stream's, when a header-like run in
    // the other channel's bytes was found after them), and taking those
    // would hand on half a stream as one it is not.
    if (!FrameStartsAt(c, 0, true)) {
        // A sender held up right after a frame's first bytes leaves the fill
        // inside its header.
        const IdleFill idle = a.m_locked ? a.CutIdleFill(c, *this) : IdleFill::kNone;
        if (!a.GoesOn(c, idle)) return;
        if (idle != IdleFill::kSkipped || !FrameStartsAt(c, 0, true)) {
            a.LoseLock(c);
            return;
        }
    }
    const int len = c.frameLength;
    if (a.m_locked && !a.GoesOn(c, a.CutIdleFill(c, *this))) return;
    if (c.fill < len + 1) return;
    if (a.m_outCapacity - a.m_outFill < len || c.broken) {
        if (!inverted || c.broken) a.TakeFrame(c);
        return;
    }
    if (!a.m_locked) c.Drop(a.LockInSurplus((c.fill - 1) / len) * len);
    uint8_t* out = a.m_out.data() + a.m_outFill;
    const uint8_t flip = inverted ? kLayer3Flip : 0x00;
    for (int k = 0; k < len; ++k) out[k] = static_cast<uint8_t>(c.ByteAt(k) ^ flip);
    a.TakeFrame(c);
    if (!a.m_locked) a.LockIn(len);
    if (a.m_locked) a.m_outFill += len;
}
