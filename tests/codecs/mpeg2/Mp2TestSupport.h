/*
 * Builds test PCM with Make, moves it through raw little-endian files with WritePcm and ReadPcm,
 * and runs peer programs through RunTool. It decodes a byte stream with DecodeStream, which feeds
 * the decoder core from a Source in one pass. It scores the result with Snr, which finds the
 * decoder's delay itself, or with LevelDb for channel balance.
 */
#pragma once
// Shared by the Layer II tests: short test signals, raw files in a temp
// folder, peer programs run as separate processes, and a streaming decode
// through the decoder core.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "codecs/mpeg2/Mp2Decoder.h"
#include "support/FileText.h"
#include "support/ToolsOnPath.h"
#include "support/TempDir.h"

namespace mp2test {

using ::HaveTool;

using TempDir = CTempDir;

// Runs a shell command; its stderr (and stdout, unless redirected in cmd) lands in *output.
inline int RunTool(const std::string& cmd, std::string* output = nullptr) {
    // The log name carries the process id and the file is removed after every run, so >> appends
    // only this run's output.
    const std::string log = std::filesystem::temp_directory_path() / ("velmora-mp2-run-" + std::to_string(getpid()));
    // rc is std::system's raw status, so it is 0 only when the shell ran the command and it exited
    // with 0.
    const int rc = std::system((cmd + " >>" + log + " 2>&1").c_str());
    if (output) {
        std::ifstream in(log);
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(log);
    return rc;
}

inline std::vector<int16_t> ReadPcm(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    std::vector<int16_t> s(b.size() / 2);
    // Little-endian byte pairs; an odd last byte is dropped.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

inline void WritePcm(const std::string& path, const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>((s[i] >> 8) & 0xFF);
    }
    WriteBytes(path, b.data(), b.size());
}

enum class Signal { Tone, Multitone, Noise, LeftTone, LeftToneNoise, TwoTone };

inline const char* Name(Signal s) {
    switch (s) {
        case Signal::Tone: return "tone";
        case Signal::Multitone: return "multitone";
        case Signal::Noise: return "noise";
        case Signal::LeftTone: return "left tone";
        case Signal::TwoTone: return "two-tone";
        default: return "left tone and noise";
    }
}

// Interleaved 16-bit PCM of the given kind.
inline std::vector<int16_t> Make(Signal kind, int rate, int channels, double seconds, unsigned seed = 7) {
    // n is truncated: 44100 × 0.5 gives 22050 sample frames.
    const int n = static_cast<int>(rate * seconds);
    std::vector<int16_t> out(static_cast<size_t>(n) * static_cast<size_t>(channels));
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 3000.0);
    const double pi = 3.14159265358979323846;
    const double freqs[] = {220.0, 697.0, 1336.0, 2900.0, 5100.0};
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            const double t = static_cast<double>(i) / rate;
            switch (kind) {
                // Each channel's tone is 3 Hz above the one before, so the stereo channels differ.
                case Signal::Tone: v = 12000.0 * std::sin(2 * pi * (997.0 + 3.0 * c) * t); break;
                case Signal::LeftTone: v = c == 0 ? 12000.0 * std::sin(2 * pi * 997.0 * t) : 0.0; break;
                case Signal::Multitone:
                    for (int k = 0; k < 5; ++k)
                        if (freqs[k] < rate * 0.45) v += 3000.0 * std::sin(2 * pi * freqs[k] * t + c + k);
                    break;
                // The generator advances only for the noise kinds, so the tone kinds give the same
                // output for any seed.
                case Signal::Noise: v = gauss(rng); break;
                case Signal::TwoTone:  // -6 dBFS peak
                    v = 8192.0 * (std::sin(2 * pi * 440.0 * t) + std::sin(2 * pi * 5000.0 * t));
                    break;
                case Signal::LeftToneNoise:
                    // The right channel stays silent, and gauss is drawn only for the left one.
                    v = c == 0 ? 8000.0 * std::sin(2 * pi * 997.0 * t) + gauss(rng) : 0.0;
                    break;
            }
            out[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
        }
    }
    return out;
}

struct Source {
    const std::vector<uint8_t>* data;
    size_t pos = 0;
    static int Read(uint8_t* dst, int* count, void* user) {
        auto* s = static_cast<Source*>(user);
        const size_t n = std::min(static_cast<size_t>(*count), s->data->size() - s->pos);
        std::copy_n(s->data->begin() + static_cast<long>(s->pos), n, dst);
        s->pos += n;
        *count = static_cast<int>(n);
        // Returns 1 with the call that hands out the last bytes, so the core learns of the end
        // together with the final data.
        return s->pos >= s->data->size() ? 1 : 0;
    }
};

struct StreamResult {
    std::vector<int16_t> pcm;
    int channels = 0;
    int frames = 0;
    int failures = 0;
};

// Decodes a whole stream through the core, 16-bit, left and right.
inline StreamResult DecodeStream(const std::vector<uint8_t>& bytes, uint32_t format = 0x0101008D) {
    StreamResult r;
    Source src{&bytes};
    Mp2Decoder* dec = nullptr;
    // If the decoder fails to open, the result is empty, with zero frames and channels.
    if (Mp2DecoderOpen(1, format, Source::Read, &src, &dec) != 0) return r;
    std::vector<int16_t> buf(2 * kMp2MaxSamplesPerChannel);
    // The guard caps the loop at 100000 frames so a decoder that never reports the end cannot hang
    // the test.
    for (int guard = 0; guard < 100000; ++guard) {
        Mp2PcmBlock block{0, 0, buf.data()};
        Mp2HeaderWord w = 0;
        const int code = Mp2DecodeFrame(&w, &block, nullptr, dec);
        if (code == 1001) break;
        // Past the last frame the core reports a missing sync word: the end.
        if (code != 0 && src.pos >= bytes.size() && (code == -1004 || Mp2DecoderState(dec) != 1)) break;
        // Other failures are counted and decoding goes on, and a failed call that still returns
        // samples is kept.
        if (code != 0) ++r.failures;
        if (block.samplesPerChannel > 0) {
            r.channels = block.channels;
            // Only channels × samplesPerChannel values of the buffer belong to this frame; the
            // buffer has room for two channels of the longest frame.
            r.pcm.insert(r.pcm.end(), buf.begin(), buf.begin() + block.channels * block.samplesPerChannel);
            ++r.frames;
        }
    }
    Mp2DecoderClose(&dec);
    return r;
}

// Signal-to-noise ratio in dB of test against ref (interleaved, same channel
// count) after delaying test by the lag (0..maxLag sample frames) that fits a
// window near the start best. channel >= 0 measures that channel alone.
inline double Snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int channels, int maxLag,
                  int channel = -1, int* lagOut = nullptr) {
    const size_t ch = static_cast<size_t>(channels);
    const size_t frames = std::min(ref.size(), test.size()) / ch;
    const size_t skip = 2048, window = 4096;
    // Needs 2048 frames skipped at each end, the 4096-frame fit window and room for the largest
    // lag; for example, maxLag 100 needs at least 8292 frames, and shorter input gives -999.
    if (frames < skip * 2 + window + static_cast<size_t>(maxLag)) return -999;
    auto measure = [&](int lag, size_t from, size_t to) {
        double sig = 0, err = 0;
        for (size_t i = from; i < to; ++i)
            for (size_t c = 0; c < ch; ++c) {
                if (channel >= 0 && c != static_cast<size_t>(channel)) continue;
                const double a = ref[i * ch + c];
                // test is read lag frames later than ref, so the lag is how far test is delayed.
                const double b = test[(i + static_cast<size_t>(lag)) * ch + c];
                sig += a * a;
                err += (a - b) * (a - b);
            }
        // The 1e-9 terms keep the ratio finite when signal or error is zero: identical input gives
        // a very large value instead of infinity.
        return 10 * std::log10((sig + 1e-9) / (err + 1e-9));
    };
    double best = -1e300;
    int bestLag = 0;
    // Ties keep the smaller lag, because only a strictly higher ratio replaces the best one.
    for (int lag = 0; lag <= maxLag; ++lag) {
        const double snr = measure(lag, skip, skip + window);
        if (snr > best) {
            best = snr;
            bestLag = lag;
        }
    }
    if (lagOut) *lagOut = bestLag;
    // The final measure stops maxLag frames before the end skip so i + lag stays inside both
    // vectors; with 20000 frames and maxLag 100 it covers frames 2048 to 17851.
    return measure(bestLag, skip, frames - skip - static_cast<size_t>(maxLag));
}

// Level of one channel against another, in dB (RMS ratio).
inline double LevelDb(const std::vector<int16_t>& pcm, int channels, int channel, int reference) {
    double a = 0, b = 0;
    // Only whole sample frames are summed, so a trailing partial frame is ignored.
    for (size_t i = 0; i + static_cast<size_t>(channels) <= pcm.size(); i += static_cast<size_t>(channels)) {
        a += static_cast<double>(pcm[i + static_cast<size_t>(channel)]) * pcm[i + static_cast<size_t>(channel)];
        b += static_cast<double>(pcm[i + static_cast<size_t>(reference)]) * pcm[i + static_cast<size_t>(reference)];
    }
    // An energy ratio in 10 log10 equals the RMS ratio in 20 log10: a channel at half the
    // amplitude of its reference gives about -6.02 dB.
    return 10 * std::log10((a + 1e-9) / (b + 1e-9));
}

}  // namespace mp2test
