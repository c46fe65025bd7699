#pragma once
// Decoding an MPEG Layer II or III file: its frames are found in the bytes as
// the station finds them, the first one says the rate and channels the WAVE
// file is written in, and the codec is offered one whole frame at a time.
#include <string>

#include "tools/velmora-codec/CodecTable.h"

struct MpegDecodeRequest {
    std::string in, out;
    int rate = 0;  // 0: the stream's; otherwise it must be the stream's
    int mode = 0;  // 0: the stream's; otherwise of the stream's channel count
};

// True when samples were written; otherwise false with the reason in *error
// and no output file left. *note tells what was skipped on the way.
bool DecodeMpegFile(const CodingDescriptor& entry, const MpegDecodeRequest& request, std::string* error,
                    std::string* note);
