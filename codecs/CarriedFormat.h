#pragma once
// Whether the codecs of this station can carry a format that came from
// outside (a peer's format frame, a multicast sender's announcement): a known
// coding type at one of its sample rates, a device mode, an MPEG bit rate the
// MPEG tables hold (for Layer II, also a free-format rate within the range of
// its table), and a frame a call can move. The frame length is derived
// from the format; its frameBytes word counts only where the sender cuts the
// frames (PeerFrameBytes). Any thread.
#include "common/Records.h"

// The largest coded frame a call moves at once, each way.
constexpr int kLargestFrameBytes = 6144;

bool IsCarriedFormat(const AudioFormat& format);

// Coded bytes of one frame of a carried format: the sender's frame where
// it cuts the frames, else the codec's own.
int CarriedFrameBytes(const AudioFormat& format, int fastCpu);

// The bit rate this station's MPEG encoders write for a format: its own when
// the tables hold it, else (a free-format rate) the largest table rate below
// it; other formats keep theirs.
int EncodableMpegBitRate(const AudioFormat& format);
