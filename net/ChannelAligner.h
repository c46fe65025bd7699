#pragma once
// Recovers MPEG frames from the bytes of one or two B-channels: finds frame
// headers at any bit offset and either polarity, locks each channel, hands
// the channels to the framing the headers found (64 kbit/s frames on one
// channel, the two-channel Layer II split with its 5-bit counters, Layer
// III frames alternating between the channels behind their private-bit
// markers), and reports the format found. Fed with bit-reversed bytes per
// channel; read one frame at a time.
//
// Call engine worker thread only.
#include <cstdint>
#include <vector>

#include "common/Records.h"
#include "net/AlignerChannel.h"
#include "net/Layer2SplitFraming.h"
#include "net/Layer3AlternateFraming.h"
#include "net/OneChannelFraming.h"

class CChannelAligner {
public:
    static constexpr int kChannelBytes = 20480;
    static constexpr int kMaxChannels = 2;
    // Idle fill (0xFF) a held-up sender leaves on a channel, between frames
    // or between the B3 blocks of one, is left out and the lock kept for up
    // to this long (720 ms); longer, the stream counts as gone and the search
    // starts over.
    static constexpr int kMaxIdleBytes = 5760;

    CChannelAligner() = default;
    // Its framings work on this aligner's channels.
    CChannelAligner(const CChannelAligner&) = delete;
    CChannelAligner& operator=(const CChannelAligner&) = delete;

    // 1, or 0 for a bad argument.
    int Init(int channels, int blockLength);
    // 1, or 0 for a bad channel or no bytes. A full channel drops its oldest
    // bytes first.
    int Write(int channel, const uint8_t* bytes, int n);
    // One pass of search and reassembly.
    void Run();
    int IsFormatChanged() const { return m_formatChanged; }
    // Copies the format found and clears the changed flag.
    void GetFormat(AudioFormat* format);
    int Available() const { return m_outFill; }
    int Read(uint8_t* dst, int n);
    void Flush() { m_outFill = 0; }
    int IsLocked() const { return m_locked; }
    // The channel a 64 kbit/s stream's frames are taken from; -1 unknown.
    int FirstChannel() const { return m_first; }
    // Tests: a channel's buffered byte count.
    int ChannelFill(int channel) const;
    // Bytes of idle fill skipped since Init.
    long IdleBytesSkipped() const { return m_idleSkipped; }

private:
    friend class COneChannelFraming;
    friend class CLayer2SplitFraming;
    friend class CLayer3AlternateFraming;
    using Channel = AlignerChannel;

    // A byte and a bit in a channel's buffer.
    struct BitPosition {
        int byte = 0;
        int bit = 0;
    };
    enum class Found { kNothing, kHeader, kWaiting };

    void FullReset();
    CAlignerFraming* FramingOf(const AudioFormat& stream);
    void Search(Channel& c, int index);
    Found Scan(Channel& c, int index, BitPosition& at);
    Found TryPosition(Channel& c, int index, int j, int i);
    Found TrySplitHalves(Channel& c, int j, int i);
    void LockAt(Channel& c, BitPosition at);
    bool CheckHeader(const Channel& c, int pos, int shift, bool inverted, AudioFormat* found) const;
    bool CheckHeaderWord(uint32_t word, bool inverted, AudioFormat* found) const;
    // A Layer III header whose bytes, read at the channel's bit shift, lie
    // at these positions: fill may stand between them.
    bool Layer3HeaderAt(const Channel& c, const int (&at)[4], AudioFormat* found) const;
    // counterSeen false: the header alone, whatever the half frame's counter byte.
    bool CheckHalfHeader(const Channel& c, int pos, int shift, bool family48, int* role, int* half,
                         int* rate, bool counterSeen = true) const;
    void TakeFrame(Channel& c);
    void LoseLock(Channel& c);
    int LockInSurplus(int wholeFrames) const;
    void LockIn(int frameLength);
    void PublishDetected();
    IdleFill SkipIdleFill(Channel& c, const CAlignerFraming& framing);
    IdleFill CutIdleFill(Channel& c, const CAlignerFraming& framing);
    void CountIdle(Channel& c, int n);
    bool GoesOn(Channel& c, IdleFill idle);
    bool RideIdleFill(Channel& c, const CAlignerFraming& framing);
    int64_t ArrivedAt(const Channel& c) const;

    int m_channelCount = 0;
    int m_blockLength = 0;
    Channel m_channels[kMaxChannels];
    int m_first = -1;
    int m_lockIn = 0;
    int64_t m_clock = 0;  // bytes written to the first channel: line time
    int m_locked = 0;
    AudioFormat m_detected;
    AudioFormat m_output;
    int m_formatChanged = 1;
    std::vector<uint8_t> m_out;
    int m_outCapacity = 0;
    int m_outFill = 0;
    std::vector<uint8_t> m_scratch;
    long m_idleSkipped = 0;
    COneChannelFraming m_oneChannel{*this};
    CLayer2SplitFraming m_layer2Split{*this};
    CLayer3AlternateFraming m_layer3Alternate{*this};
};
