#pragma once
// MPEG frames made by hand for framing tests: a real header of Layer II at
// 48 kHz, stereo, and a body thick with FF Fx pairs that are no headers of
// that stream, so that only a finder that checks headers and lengths gets
// the frames back. Streams of them with damaged frames among the good.
#include <cstdint>
#include <vector>

#include "common/MpegHeader.h"

namespace synthetic_mpeg {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t k48k = 0x04, k44k = 0x00, kPadded = 0x02;  // a header's rate and padding bits

// A frame of bit-rate index 1..14; at 48 kHz unless `rateBits` says otherwise.
inline Bytes Layer2Frame(int index, uint8_t seed, uint8_t rateBits = k48k) {
    const uint8_t header[4] = {0xFF, 0xFD, static_cast<uint8_t>(index << 4 | rateBits), 0x00};
    MpegHeader h;
    if (!ParseMpegHeader(header, &h)) return {};
    Bytes f(static_cast<size_t>(h.frameBytes));
    for (size_t i = 0; i < 4; ++i) f[i] = header[i];
    for (size_t i = 4; i < f.size(); ++i) f[i] = (i % 7 == 0) ? 0xFF : static_cast<uint8_t>(0xF0 + (seed + i) % 16);
    return f;
}

struct DamagedStream {
    Bytes bytes;
    std::vector<Bytes> good;  // the undamaged frames, in order
    int damaged = 0;
};

// `frames` frames of changing bit rate; of every 50, one has its sync word
// hit, one is cut to a third and one carries the forbidden bit-rate index.
inline DamagedStream StreamWithDamage(int frames) {
    DamagedStream s;
    for (int i = 0; i < frames; ++i) {
        Bytes f = Layer2Frame(1 + (i * 3) % 14, static_cast<uint8_t>(i));
        const int slot = i % 50;
        if (slot == 10) {
            f[1] = 0x7D;
        } else if (slot == 30) {
            f.resize(f.size() / 3);
        } else if (slot == 40) {
            f[2] = 0xF4;
        } else {
            s.good.push_back(f);
            s.bytes.insert(s.bytes.end(), f.begin(), f.end());
            continue;
        }
        ++s.damaged;
        s.bytes.insert(s.bytes.end(), f.begin(), f.end());
    }
    return s;
}

// How many of the good frames come out, in order, among what came out.
inline size_t GoodFramesIn(const std::vector<Bytes>& out, const std::vector<Bytes>& good) {
    size_t matched = 0;
    for (const Bytes& f : out)
        if (matched < good.size() && f == good[matched]) ++matched;
    return matched;
}

}  // namespace synthetic_mpeg
