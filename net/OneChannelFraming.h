#pragma once
// 64 kbit/s MPEG frames on one B-channel (Layer III inverted on the line),
// taken from the channel the stream was found on. Call worker's thread only.
#include "net/AlignerFraming.h"

class CChannelAligner;

class COneChannelFraming final : public CAlignerFraming {
public:
    explicit COneChannelFraming(CChannelAligner& aligner) : m_aligner(aligner) {}

    void Extract() override;
    bool FrameStartsAt(const AlignerChannel& c, int pos, bool counterSeen) const override;
    // A Layer II header does.
    bool FirstByteMayBeIdle(const AlignerChannel& c) const override;
    bool Layer3FrameStartsAt(const AlignerChannel& c, const int (&at)[4]) const override;

private:
    bool IsInverted() const;
    // A header of the stream found, read on the channel locked on it.
    bool IsStreamFrame(const AlignerChannel& c, const AudioFormat& f) const;

    CChannelAligner& m_aligner;
};
