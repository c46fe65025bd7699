#pragma once
// 128 kbit/s Layer III over two B-channels: whole blocks (inverted on the
// line) go to the channels in turn, and the private bits of the blocks with
// counters 0 and 1 mark which channel leads. The channels are paired behind
// those markers and read in turn. Call worker's thread only.
#include <cstdint>

#include "net/AlignerFraming.h"

class CChannelAligner;

class CLayer3AlternateFraming final : public CAlignerFraming {
public:
    explicit CLayer3AlternateFraming(CChannelAligner& aligner);

    void Extract() override;
    bool FrameStartsAt(const AlignerChannel& c, int pos, bool counterSeen) const override;
    bool Layer3FrameStartsAt(const AlignerChannel& c, const int (&at)[4]) const override;

private:
    bool IsStreamFrame(const AlignerChannel& c, const AudioFormat& f) const;
    int Marker(const AlignerChannel& c, AudioFormat* found);
    // Both channels locked, the aligner not: pairs them behind their markers.
    void Pair(const int (&marker)[2], const AudioFormat (&found)[2]);
    void TakeInTurn();
    void SeekMarkerPartner(int x);
    bool InTurn(int marker) const;
    void PairAgain();

    CChannelAligner& m_aligner;
    int m_next = 0;         // the channel whose block comes next
    int m_lastMarker = -1;  // the marker of the block handed on last; -1 none since locking
    // When each channel last showed a marker at its front (24 or 25).
    int64_t m_markerSeenAt[2];
};
