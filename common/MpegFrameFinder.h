#pragma once
// Finds the frames of one MPEG audio stream in a byte stream, wherever the
// stream was cut: the one frame finder of the program (calls, tools). A
// frame is a header of the stream's layer and sample rate and as many bytes
// as that header says; the bit rate may change from frame to frame. Pure
// functions; any thread.
#include <cstdint>

#include "common/MpegHeader.h"

// What a stream's frames have in common; 0 in a field accepts any value.
struct MpegStreamShape {
    int layer = 0;
    int sampleRate = 0;
    int channels = 0;
};

struct MpegFrameMatch {
    enum Status {
        None,     // no frame starts before `offset` (== size): those bytes can go
        Partial,  // a frame may start at `offset`; more bytes tell
        Found,    // a whole frame of `length` bytes starts at `offset`
    };
    Status status = None;
    int offset = 0;
    int length = 0;
    MpegHeader header;
};

// Whether a header belongs to the stream.
bool FitsMpegStream(const MpegHeader& header, const MpegStreamShape& shape);

// The first frame of the stream in data[0, size). A frame at offset 0 where
// the last one ended (`frontInStep`) is taken on its own header, and ends
// early where a frame that the next header confirms begins inside it (it was
// cut short); any other must be followed by another header of the stream,
// since audio data may look like a header. A free-format frame (bit-rate
// index 0) ends where the next header of the same kind begins.
MpegFrameMatch FindMpegFrame(const uint8_t* data, int size, const MpegStreamShape& shape, bool frontInStep);

// The largest frame a stream of this shape can carry at any bit rate, its
// padding slot included; 0 for an unknown layer or rate.
int LargestMpegFrameBytes(const MpegStreamShape& shape);
