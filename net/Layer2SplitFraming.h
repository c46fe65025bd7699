#pragma once
// 128 kbit/s Layer II split over two B-channels: one channel carries the
// odd bits of every frame byte, the other the even bits, each half frame
// ending in its channel's 5-bit counter. The halves are paired by their
// counters and woven back into whole frames. Call worker's thread only.
#include <cstdint>

#include "net/AlignerFraming.h"

class CChannelAligner;

class CLayer2SplitFraming final : public CAlignerFraming {
public:
    // A half frame's counter byte is c on the odd-bit channel and c + 32 on
    // the even-bit one: the bits above the counter name the channel's role.
    static constexpr int kCounterMask = 0x1F;
    static constexpr int kCounterRoleShift = 5;

    explicit CLayer2SplitFraming(CChannelAligner& aligner);

    void Extract() override;
    bool FrameStartsAt(const AlignerChannel& c, int pos, bool counterSeen) const override;
    // The even-bit half may.
    bool FirstByteMayBeIdle(const AlignerChannel& c) const override { return c.role == 1; }
    bool BlockEndsAt(const AlignerChannel& c, int second, int last, int next) const override;
    bool EndShowsAhead() const override { return false; }

private:
    int FrontLead(const AlignerChannel& a, const AlignerChannel& b, int h, int l) const;
    void Resync();

    CChannelAligner& m_aligner;
    uint8_t m_interleave[256] = {};  // an odd-bit and an even-bit nibble to the frame byte
};
