#pragma once
// RIFF WAVE files put together byte by byte, so a test can say exactly what
// a header claims, and the damaged headers a careless writer or a hostile
// sender makes: each is a file the library must refuse with a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "common/ByteOrder.h"

namespace hand_made_wav {

// One chunk: its identifier, its size, its body and RIFF's pad byte.
inline std::string Chunk(const char* id, const std::string& body) {
    std::string out(id, 4);
    uint8_t size[4];
    PutLe32(size, static_cast<uint32_t>(body.size()));
    out.append(reinterpret_cast<const char*>(size), 4);
    out += body;
    if (body.size() & 1) out.push_back('\0');
    return out;
}

// A chunk whose size field says `claimed`, whatever its body holds.
inline std::string ChunkClaiming(const char* id, uint32_t claimed, const std::string& body) {
    std::string out = Chunk(id, body);
    PutLe32(reinterpret_cast<uint8_t*>(out.data()) + 4, claimed);
    return out;
}

inline std::string PcmFormatBody(int channels, int rate, int blockAlign, int bits) {
    uint8_t b[16];
    PutLe16(b, 1);
    PutLe16(b + 2, static_cast<uint16_t>(channels));
    PutLe32(b + 4, static_cast<uint32_t>(rate));
    PutLe32(b + 8, static_cast<uint32_t>(rate) * static_cast<uint32_t>(blockAlign));
    PutLe16(b + 12, static_cast<uint16_t>(blockAlign));
    PutLe16(b + 14, static_cast<uint16_t>(bits));
    return std::string(reinterpret_cast<const char*>(b), 16);
}

inline std::string Riff(const std::string& chunks) {
    std::string out = "RIFF0000WAVE" + chunks;
    PutLe32(reinterpret_cast<uint8_t*>(out.data()) + 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

// A 16-bit stereo tone-free body: `bytes` bytes of a rising count.
inline std::string Samples(size_t bytes) {
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7);
    return data;
}

struct DamagedWav {
    const char* name;    // a file name for it
    std::string bytes;
    const char* reason;  // what the refusal must name
};

// 190 KB claiming 1 Hz; block alignments, sample sizes and channel counts no
// file has; "fmt " chunks whose size is not their body's.
inline std::vector<DamagedWav> DamagedWavHeaders() {
    const std::string data = Samples(190000);
    const std::string fmt = PcmFormatBody(2, 48000, 4, 16);
    auto with = [&](const std::string& format) { return Riff(Chunk("fmt ", format) + Chunk("data", data)); };
    return {
        {"one hertz.wav", with(PcmFormatBody(2, 1, 4, 16)), "1 Hz"},
        {"align 0.wav", with(PcmFormatBody(2, 48000, 0, 16)), "block alignment 0"},
        {"align 65535.wav", with(PcmFormatBody(2, 48000, 65535, 16)), "65535"},
        {"bits 0.wav", with(PcmFormatBody(2, 48000, 4, 0)), "0 bits"},
        {"bits 64.wav", with(PcmFormatBody(2, 48000, 4, 64)), "64 bits"},
        {"channels 0.wav", with(PcmFormatBody(0, 48000, 4, 16)), "0 channels"},
        {"channels 200.wav", with(PcmFormatBody(200, 48000, 400, 16)), "200 channels"},
        {"fmt 14.wav", Riff(ChunkClaiming("fmt ", 14, fmt) + Chunk("data", data)), "14 bytes"},
        {"fmt 40.wav", Riff(ChunkClaiming("fmt ", 40, fmt) + Chunk("data", data)), "no audio"},
        {"fmt 1500.wav", Riff(ChunkClaiming("fmt ", 1500, fmt) + Chunk("data", data)), "1500"},
    };
}

}  // namespace hand_made_wav
