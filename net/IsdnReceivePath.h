#pragma once
// What the ISDN transport asks of each of its receive paths: the received
// bytes of a channel go in, the path works through them, finds the format
// of the stream it knows, and hands on what the decoder takes. The
// transport keeps a list of paths and loops over it. Call worker's thread
// only.
#include <cstdint>

#include "common/Records.h"

class CIsdnReceivePath {
public:
    virtual ~CIsdnReceivePath() = default;

    // A channel's received bytes, already bit-reversed: 1, or 0 when they do
    // not fit (dropped) or come on a channel the path does not listen to.
    virtual int Write(int channel, const uint8_t* bytes, int n) = 0;
    // Works through the bytes written so far.
    virtual void Run() = 0;
    virtual int IsFormatChanged() const = 0;
    // The format found (an empty coding while none is); clears the flag.
    virtual void GetFormat(AudioFormat* format) = 0;
    virtual int Available() const = 0;
    virtual int Read(uint8_t* dst, int n) = 0;

    // Whether the path takes the bytes of a call whose receive format is
    // this one; every path that finds its format itself takes them while
    // the format is empty.
    virtual bool Carries(const AudioFormat& format) const = 0;
    // Whether a receive format of this coding is read from this path.
    virtual bool Finds(int codingType) const = 0;
    // Reads come in whole multiples of this many bytes; 0: none now.
    virtual int ReadUnit(const AudioFormat&) const { return 1; }
    // MPEG frames: handed on one whole frame a read, several a poll. Their
    // header's mode may move between stereo and joint stereo from frame to
    // frame; any other change of format drops what waits to be read.
    virtual bool HandsOnFrames() const { return false; }
    virtual void Flush() {}

    // How long the sync marks of a stream a path finds are remembered: as
    // long as the G.722 detector gathers its evidence for a lock.
    static constexpr int kSyncMemoryBytes = 9600;
    // Whether the bytes written lately, locked on or not, showed the sync
    // marks of this path's coding (within kSyncMemoryBytes of the channel):
    // a stream that shows them is of this coding, even while too damaged or
    // slipped to be taken.
    virtual bool ShowsOwnSync() const { return false; }
};
