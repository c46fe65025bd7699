#include "common/MpegFrameFinder.h"

namespace {

bool HeaderAt(const uint8_t* data, int size, int at, const MpegStreamShape& shape, MpegHeader* header) {
    return at >= 0 && at + 4 <= size && ParseMpegHeader(data + at, header) && FitsMpegStream(*header, shape);
}

// Free format: the frame runs to the next header that differs from its own
// at most in the padding bit (the sample rate fixes the length otherwise).
int FreeFormatLength(const uint8_t* data, int size, int at) {
    for (int i = at + 4; i + 3 <= size; ++i)
        if (data[i] == data[at] && data[i + 1] == data[at + 1] && (data[i + 2] & 0xFD) == (data[at + 2] & 0xFD))
            return i - at;
    return 0;
}

// The bytes of a trailing candidate that could still turn into a header.
bool MayBeginHeader(const uint8_t* data, int size, int at) {
    if (data[at] != 0xFF) return false;
    return at + 1 >= size || IsMpegSyncWord(data[at], data[at + 1]);
}

// The length of a frame at `at`, or of a free-format one; 0 when unknown yet.
int LengthAt(const uint8_t* data, int size, int at, const MpegHeader& header) {
    return header.frameBytes > 0 ? header.frameBytes : FreeFormatLength(data, size, at);
}

// A frame cut short: where no header follows it, the next frame inside its
// announced length that the header behind it confirms is where it ends.
// -1 while the bytes that would tell are still to come.
int CutLength(const uint8_t* data, int size, int length, const MpegStreamShape& shape) {
    MpegHeader next;
    if (length + 4 > size || HeaderAt(data, size, length, shape, &next)) return length;
    for (int j = 4; j < length; ++j) {
        if (data[j] != 0xFF || !HeaderAt(data, size, j, shape, &next)) continue;
        const int inner = LengthAt(data, size, j, next);
        if (inner <= 0 || j + inner + 4 > size) return -1;
        if (HeaderAt(data, size, j + inner, shape, &next)) return j;
    }
    return length;
}

}  // namespace

bool FitsMpegStream(const MpegHeader& header, const MpegStreamShape& shape) {
    return (shape.layer == 0 || header.layer == shape.layer) &&
           (shape.sampleRate == 0 || header.sampleRate == shape.sampleRate) &&
           (shape.channels == 0 || header.channels == shape.channels);
}

MpegFrameMatch FindMpegFrame(const uint8_t* data, int size, const MpegStreamShape& shape) {
    MpegFrameMatch m;
    if (!data || size <= 0) return m;
    const auto wait = [&m](int at, const MpegHeader& header) {
        m.status = MpegFrameMatch::Partial;
        m.offset = at;
        m.header = header;
        return m;
    };
    for (int at = 0; at < size; ++at) {
        if (data[at] != 0xFF) continue;
        MpegHeader header;
        if (at + 4 > size) {
            if (MayBeginHeader(data, size, at)) return wait(at, header);
            continue;
        }
        if (!HeaderAt(data, size, at, shape, &header)) continue;
        int length = LengthAt(data, size, at, header);
        if (length <= 0) return wait(at, header);
        if (at > 0) {
            // After other bytes, the next header confirms this one.
            MpegHeader next;
            if (at + length + 4 > size) return wait(at, header);
            if (!HeaderAt(data, size, at + length, shape, &next)) continue;
        } else {
            if (length > size) return wait(at, header);
            length = CutLength(data, size, length, shape);
            if (length < 0) return wait(at, header);
        }
        m.status = MpegFrameMatch::Found;
        m.offset = at;
        m.length = length;
        m.header = header;
        return m;
    }
    m.offset = size;
    return m;
}

int LargestMpegFrameBytes(const MpegStreamShape& shape) {
    int version = 0, samplingIndex = 0;
    if (!MpegVersionOfSampleRate(shape.sampleRate, &version, &samplingIndex)) return 0;
    int largest = 0;
    for (int layer = 1; layer <= 3; ++layer) {
        if (shape.layer != 0 && layer != shape.layer) continue;
        for (int index = 1; index < 15; ++index) {
            const int kbps = MpegBitRateKbps(version, layer, index);
            const int bytes = MpegFrameBytes(version, layer, kbps * 1000, shape.sampleRate, 1);
            if (bytes > largest) largest = bytes;
        }
    }
    return largest;
}
