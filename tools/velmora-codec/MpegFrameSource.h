#pragma once
// The frames of one MPEG audio stream in a coded file, found as the station
// finds them: an ID3v2 tag in front is stepped over, and any other bytes that
// are no frame of the stream (junk in front, a cut or foreign piece inside,
// a tag behind) are skipped and counted. The first frame fixes the stream's
// layer, sample rate and channels; frames of another shape are skipped too.
#include <cstdint>
#include <vector>

#include "common/MpegFrameFinder.h"
#include "tools/velmora-codec/CodecRunner.h"

class CMpegFrameSource {
public:
    CMpegFrameSource(ByteSource source, int layer);

    // The next whole frame, valid until the next call; false at the end of the input.
    bool Next(const uint8_t** frame, int* length, MpegHeader* header);
    int64_t SkippedBytes() const { return m_skipped; }
    int64_t Frames() const { return m_frames; }

private:
    bool Refill();  // false at the end of the input
    void Skip(int bytes);

    ByteSource m_source;
    MpegStreamShape m_shape;
    std::vector<uint8_t> m_window;
    int m_pos = 0, m_end = 0;
    bool m_ended = false;
    bool m_tagChecked = false;
    bool m_inStep = false;  // the window's front is where the last frame ended
    int64_t m_skipped = 0;
    int64_t m_frames = 0;
};
