#include "common/MpegFrameFinder.h"

#include <algorithm>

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

// Where the first frame that the header behind it confirms starts in
// [from, until); -1 for none, -2 when a candidate before any such frame
// still waits for the bytes that would confirm it.
int FirstConfirmed(const uint8_t* data, int size, int from, int until, const MpegStreamShape& shape) {
    MpegHeader header, next;
    for (int at = from; at < until && at + 4 <= size; ++at) {
        if (data[at] != 0xFF || !HeaderAt(data, size, at, shape, &header)) continue;
        const int length = LengthAt(data, size, at, header);
        if (length <= 0 || at + length + 4 > size) return -2;
        if (HeaderAt(data, size, at + length, shape, &next)) return at;
    }
    return -1;
}

}  // namespace

bool FitsMpegStream(const MpegHeader& header, const MpegStreamShape& shape) {
    return (shape.layer == 0 || header.layer == shape.layer) &&
           (shape.sampleRate == 0 || header.sampleRate == shape.sampleRate) &&
           (shape.channels == 0 || header.channels == shape.channels);
}

MpegFrameMatch FindMpegFrame(const uint8_t* data, int size, const MpegStreamShape& shape, bool frontInStep) {
    MpegFrameMatch m;
    if (!data || size <= 0) return m;
    const auto result = [&m](MpegFrameMatch::Status status, int at, int length, const MpegHeader& header) {
        m.status = status;
        m.offset = at;
        m.length = length;
        m.header = header;
        return m;
    };
    for (int at = 0; at < size; ++at) {
        if (data[at] != 0xFF) continue;
        MpegHeader header;
        if (at + 4 > size) {
            if (MayBeginHeader(data, size, at)) return result(MpegFrameMatch::Partial, at, 0, header);
            continue;
        }
        if (!HeaderAt(data, size, at, shape, &header)) continue;
        const int length = LengthAt(data, size, at, header);
        if (length <= 0) return result(MpegFrameMatch::Partial, at, 0, header);
        const bool front = at == 0 && frontInStep;
        MpegHeader next;
        if (HeaderAt(data, size, at + length, shape, &next))
            return result(MpegFrameMatch::Found, at, length, header);
        // No header behind it (yet): a frame that the next one confirms
        // inside its length means this one was cut short there, or, after
        // other bytes, was never a frame.
        const int inner = FirstConfirmed(data, size, at + 4, at + length, shape);
        if (inner > 0 && front) return result(MpegFrameMatch::Found, 0, inner, header);
        if (inner > 0) continue;
        if (inner == -1 && at + length + 4 <= size) {
            // Damaged behind it: a frame at the front is taken on its own header.
            if (front) return result(MpegFrameMatch::Found, 0, length, header);
            continue;
        }
        // Complete at the front, or still arriving: the bytes to come tell.
        if (front && length <= size && length + 4 > size)
            return result(MpegFrameMatch::Found, 0, length, header);
        return result(MpegFrameMatch::Partial, at, 0, header);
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
