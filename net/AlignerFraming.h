#pragma once
// What the channel aligner asks of the framing of the stream it found: how
// a frame of it shows at a locked channel's position, and how the framing
// takes whole frames from the channels. One class per framing. Call
// worker's thread only.
#include "common/Records.h"
#include "net/AlignerChannel.h"

class CAlignerFraming {
public:
    virtual ~CAlignerFraming() = default;

    // One pass: whole frames from the locked channels into the output.
    virtual void Extract() = 0;
    // Whether the next frame of the locked stream (the same framing, rate
    // and length) starts at a locked channel's position plus pos; without
    // counterSeen, by its header alone (fill may still hide the split's
    // counter byte).
    virtual bool FrameStartsAt(const AlignerChannel& c, int pos, bool counterSeen) const = 0;
    // Whether a frame on a locked channel may begin with an idle byte of
    // its own.
    virtual bool FirstByteMayBeIdle(const AlignerChannel&) const { return false; }
    // Whether the block at a locked channel's front, its second byte at
    // `second`, ends with its byte at `last` and the next block begins at
    // `next`.
    virtual bool BlockEndsAt(const AlignerChannel& c, int second, int last, int next) const {
        (void)second;
        (void)last;
        return FrameStartsAt(c, next, true);
    }
    // Whether the bytes where a block ends tell that it may end there (the
    // next header, or fill); false where only the block's own bytes do.
    virtual bool EndShowsAhead() const { return true; }
    // Whether a Layer III header of the stream lies in the bytes at these
    // positions, read at the channel's bit shift.
    virtual bool Layer3FrameStartsAt(const AlignerChannel&, const int (&)[4]) const { return false; }

protected:
    // Layer III goes inverted on the line.
    static constexpr uint8_t kLayer3Flip = 0xFF;
};
