// Any bytes searched for the frames of a stream: a frame found lies inside
// the data and begins with a header of the stream; a frame taken after other
// bytes has the next header behind it; nothing is read past the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/MpegFrameFinder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    // The first byte picks the stream; the copy is exact so a read past the end is caught.
    static const MpegStreamShape kShapes[] = {{2, 48000, 0}, {3, 44100, 0}, {3, 16000, 0}, {2, 24000, 0}, {0, 0, 0}};
    const MpegStreamShape shape = kShapes[data[0] % 5];
    std::vector<uint8_t> buf(data + 1, data + size);
    const int fill = static_cast<int>(buf.size());
    for (const bool inStep : {false, true}) {
        const MpegFrameMatch m = FindMpegFrame(buf.data(), fill, shape, inStep);
        if (m.offset < 0 || m.offset > fill) __builtin_trap();
        if (m.status == MpegFrameMatch::None && m.offset != fill) __builtin_trap();
        if (m.status != MpegFrameMatch::Found) continue;
        if (m.length <= 0 || m.offset + m.length > fill) __builtin_trap();
        MpegHeader h, next;
        if (!ParseMpegHeader(buf.data() + m.offset, &h) || !FitsMpegStream(h, shape)) __builtin_trap();
        const bool confirmed = m.offset + m.length + 4 <= fill && ParseMpegHeader(buf.data() + m.offset + m.length, &next) &&
                               FitsMpegStream(next, shape);
        if ((m.offset > 0 || !inStep) && !confirmed) __builtin_trap();
    }
    return 0;
}
