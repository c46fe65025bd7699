// Helpers for the Layer III decoder tests: peer programs in a temporary folder,
// whole-stream decoding through the library, a bit writer for hand-built frames.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/mp3dec/Mp3Decoder.h"
#include "support/FileText.h"
#include "support/ToolsOnPath.h"
#include "support/TempDir.h"

namespace mp3test {

using ::HaveTool;

// The command goes through the shell with all output discarded, and Run is true only on exit
// status 0. Callers must quote paths themselves.
inline bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Collects standard output 256 bytes at a time. It returns an empty string when popen fails and
// ignores the exit status.
inline std::string RunOutput(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof(buf), p)) out += buf;
        pclose(p);
    }
    return out;
}

struct DecodeResult {
    std::vector<uint8_t> pcm;
    // Counts the decode steps that produced PCM.
    int frames = 0;
    int concealed = 0;     // I_CRC or I_NOMAINDATA steps
    int lost = 0;
    int steps = 0;
    // Set only when W_EOF arrives before the step limit.
    bool reachedEof = false;
    std::vector<Mp3Status> statuses;  // every step that was not plain success
    // The decoder's info as of the last step that produced PCM.
    Mp3DecoderInfo lastInfo{};
};

// Feeds the whole stream in chunks of at most `chunk` bytes, decoding after
// every feed and until the decoder asks for data; ends at end of stream.
inline DecodeResult DecodeAll(const std::vector<uint8_t>& stream, uint32_t chunk = 4096, int rateShift = 0,
                              int eightBit = 0, int forceMono = 0) {
    DecodeResult r;
    Mp3DecoderHandle h = nullptr;
    // When creation fails, the result is empty, with reachedEof false.
    if (Mp3DecoderCreate(&h, rateShift, eightBit, forceMono) != MP3STATUS_OK) return r;
    // Twice 4608 bytes; 4608 bytes hold 1152 stereo 16-bit samples.
    std::vector<uint8_t> out(4608 * 2);
    size_t pos = 0;
    bool eofSet = false;
    // The limit is 16 steps per stream byte plus 1000, so a decoder that never reports W_EOF still
    // ends the loop. A 10000-byte stream allows 161000 steps.
    const int limit = static_cast<int>(stream.size()) * 16 + 1000;
    for (int guard = 0; guard < limit; ++guard) {
        uint32_t freeBytes = 0;
        Mp3DecoderGetFreeSpace(h, &freeBytes);
        if (pos < stream.size()) {
            uint32_t taken = 0;
            // This is the smallest of the free space, the chunk and what remains. With no free
            // space, nothing is fed on this step.
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>({freeBytes, chunk, stream.size() - pos}));
            Mp3DecoderFeed(h, stream.data() + pos, n, &taken);
            // The decoder may take less than n; the rest is offered on the next step.
            pos += taken;
        }
        if (pos >= stream.size() && !eofSet) {
            // Marked exactly once, right after the last byte has been taken, through the handle's
            // object.
            h->object->SetEndOfStream();
            eofSet = true;
        }
        uint32_t produced = 0;
        const Mp3Status s = Mp3DecoderDecode(h, out.data(), static_cast<uint32_t>(out.size()), &produced, nullptr, nullptr);
        ++r.steps;
        if (s != MP3STATUS_OK) r.statuses.push_back(s);
        if (produced) {
            r.pcm.insert(r.pcm.end(), out.begin(), out.begin() + produced);
            ++r.frames;
            r.lastInfo = *h->object->GetInfo();
        }
        if (s == MP3STATUS_I_CRC || s == MP3STATUS_I_NOMAINDATA) ++r.concealed;
        if (s == MP3STATUS_W_LOST) ++r.lost;
        if (s == MP3STATUS_W_EOF) {
            r.reachedEof = true;
            break;
        }
    }
    Mp3DecoderDestroy(h);
    return r;
}

inline std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return s;
}

// A test signal with tones, a sweep, noise bursts and clicks (for short
// blocks); the channels differ so that stereo coding has work to do.
inline std::vector<int16_t> TestSignal(int sampleRate, int channels, double seconds, uint32_t seed) {
    // The frame count is truncated: 0.6 s at 22050 Hz gives 13230 frames.
    const int n = static_cast<int>(sampleRate * seconds);
    std::vector<int16_t> out(static_cast<size_t>(n) * static_cast<size_t>(channels));
    uint32_t rng = seed;
    auto noise = [&rng] {
        // A linear congruential step. Its 32 bits, read as signed, scale to [-1, 1), so the noise
        // depends only on the seed and the order of calls.
        rng = rng * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<int32_t>(rng)) / 2147483648.0;
    };
    const double nyq = sampleRate / 2.0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The sweep's phase term rises from 100 Hz toward 0.35 of the Nyquist frequency across the
        // signal's length.
        const double sweep = std::sin(2 * 3.14159265358979 * (100.0 + 0.35 * nyq * t / seconds) * t);
        const double tone = std::sin(2 * 3.14159265358979 * 440.0 * t);
        // Samples are grouped in eighth-second blocks, and every third block gets noise. At 44100
        // Hz the blocks are 5512 samples.
        const bool burst = (i / (sampleRate / 8)) % 3 == 2;
        // A click takes the first 20 samples of each fifth of a second. Channel 0 goes up and the
        // other channels go down.
        const bool click = i % (sampleRate / 5) < 20;
        for (int c = 0; c < channels; ++c) {
            // Channel 0 takes mostly tone and every other channel mostly sweep, so channels 1 and
            // up are identical.
            double v = 0.3 * (c ? sweep : tone) + 0.15 * (c ? tone : sweep);
            if (burst) v += 0.25 * noise();
            if (click) v += (c ? -0.6 : 0.6);
            out[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 30000.0));
        }
    }
    return out;
}

// A 44-byte PCM header followed by 16-bit little-endian samples. The RIFF size is 36 plus the data
// size.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int sampleRate, int channels) {
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(sampleRate), 4);
    // Byte rate; 44100 Hz stereo gives 176400.
    put(static_cast<uint32_t>(sampleRate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
    WriteBytes(path, b);
}

// MSB-first bit writer for hand-built frames.
class CBitWriter {
public:
    // Writes the low `bits` bits of value, highest first. m_bit is the next free bit in the last
    // byte; at 0, a new zero byte is added.
    void Put(uint32_t value, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
            if (m_bit == 0) m_bytes.push_back(0);
            if ((value >> b) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
        // This running total is never cleared, not even by PadTo.
        m_count += bits;
    }
    void PutCode(uint32_t code, int len) { Put(code, len); }
    // Sets the length to `bytes`, cutting it if it is longer, and aligns to a byte, so the next
    // Put starts a fresh byte.
    void PadTo(size_t bytes) {
        m_bit = 0;
        m_bytes.resize(bytes, 0);
    }
    size_t Bits() const { return m_count; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_bit = 0;
    size_t m_count = 0;
};

// CRC-16 of the frame protection (polynomial 0x8005, start 0xFFFF).
inline uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        for (int b = 7; b >= 0; --b) {
            const bool bit = ((data[i] >> b) & 1) != 0;
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (bit != top) crc ^= 0x8005;
        }
    return crc;
}

// The defaults give MPEG-1 at 44100 Hz, two channels, 128 kbit/s, no CRC, Layer III.
struct FrameSpec {
    int version = 0;        // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int sampleRateIndex = 0;
    int bitRateIndex = 9;   // 128 kbit/s for MPEG-1
    int padding = 0;
    int mode = 0;           // 3 = one channel
    int modeExtension = 0;
    bool crc = false;
    int layerBits = 1;      // 1 = Layer III
};

// version, sampleRateIndex and bitRateIndex must stay within 0 to 2, 0 to 2 and 0 to 14. For
// example, the defaults give 144000 × 128 / 44100 = 417 bytes, or 418 with padding.
inline int FrameBytes(const FrameSpec& f) {
    static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    static const int kKbps[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    const int sr = kRates[f.version][f.sampleRateIndex];
    const int kbps = kKbps[f.version == 0 ? 0 : 1][f.bitRateIndex];
    return (f.version == 0 ? 144000 : 72000) * kbps / sr + f.padding;
}

// The top 11 bits are the sync. The version bits are 11 for MPEG-1, 10 for MPEG-2 and 00 for
// MPEG-2.5, and the protection bit is 0 when a CRC follows. The defaults give FF FB 90 00.
inline uint32_t HeaderWord(const FrameSpec& f) {
    const uint32_t b20 = f.version == 2 ? 0 : 1;
    const uint32_t b19 = f.version == 0 ? 1 : 0;
    return 0xFFE00000u | b20 << 20 | b19 << 19 | static_cast<uint32_t>(f.layerBits) << 17 | (f.crc ? 0u : 1u) << 16 |
           static_cast<uint32_t>(f.bitRateIndex) << 12 | static_cast<uint32_t>(f.sampleRateIndex) << 10 |
           static_cast<uint32_t>(f.padding) << 9 | static_cast<uint32_t>(f.mode) << 6 |
           static_cast<uint32_t>(f.modeExtension) << 4;
}

inline int SideInfoBytes(const FrameSpec& f) {
    const bool mono = f.mode == 3;
    // Side information is 17 or 32 bytes for MPEG-1 and 9 or 17 below it, for one or two channels.
    return f.version == 0 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// One frame: header, optional CRC, the given side information (zero-filled to
// its size) and main data (zero-filled to the frame's end).
inline std::vector<uint8_t> BuildFrame(const FrameSpec& f, const std::vector<uint8_t>& side = {},
                                       const std::vector<uint8_t>& mainData = {}) {
    std::vector<uint8_t> out;
    const uint32_t w = HeaderWord(f);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    std::vector<uint8_t> si = side;
    si.resize(static_cast<size_t>(SideInfoBytes(f)), 0);
    if (f.crc) {
        // The CRC covers the third and fourth header bytes and then the side information. It is
        // stored high byte first, between the header and the side information.
        uint16_t crc = Crc16(0xFFFF, out.data() + 2, 2);
        crc = Crc16(crc, si.data(), si.size());
        out.push_back(static_cast<uint8_t>(crc >> 8));
        out.push_back(static_cast<uint8_t>(crc));
    }
    out.insert(out.end(), si.begin(), si.end());
    out.insert(out.end(), mainData.begin(), mainData.end());
    // Fills the frame to FrameBytes, and cuts off side information or main data that would run
    // past its end.
    out.resize(static_cast<size_t>(FrameBytes(f)), 0);
    return out;
}

inline std::vector<uint8_t> Repeat(const std::vector<uint8_t>& frame, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace mp3test
