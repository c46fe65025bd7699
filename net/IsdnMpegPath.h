#pragma once
// Receive path of MPEG Layer II and III on one or two B-channels: the
// channel aligner's frames, one whole frame a read. Call worker's thread
// only.
#include "net/ChannelAligner.h"
#include "net/IsdnReceivePath.h"

class CIsdnMpegPath final : public CIsdnReceivePath {
public:
    // 1, or 0 for a bad block length.
    int Init(int blockLength) { return m_aligner.Init(CChannelAligner::kMaxChannels, blockLength); }

    int Write(int channel, const uint8_t* bytes, int n) override { return m_aligner.Write(channel, bytes, n); }
    // A frame the transport had no room for waits in the aligner's output:
    // running the aligner now would drop the next one.
    void Run() override {
        if (m_aligner.Available() == 0) m_aligner.Run();
    }
    int IsFormatChanged() const override { return m_aligner.IsFormatChanged(); }
    void GetFormat(AudioFormat* format) override { m_aligner.GetFormat(format); }
    int Available() const override { return m_aligner.Available(); }
    int Read(uint8_t* dst, int n) override { return m_aligner.Read(dst, n); }
    bool Carries(const AudioFormat& format) const override;
    bool Finds(int codingType) const override;
    int ReadUnit(const AudioFormat& format) const override { return format.frameBytes; }
    bool HandsOnFrames() const override { return true; }
    void Flush() override { m_aligner.Flush(); }

    // The channel a 64 kbit/s stream's frames are taken from; -1 unknown.
    int FirstChannel() const { return m_aligner.FirstChannel(); }

private:
    CChannelAligner m_aligner;
};
