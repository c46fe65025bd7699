#pragma once
// Reads what a virtual device played (a stereo raw file at 48000 Hz) and
// judges a tone in it, in 100 ms pieces (whole periods of the test tones).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/ToneAnalysis.h"

inline std::vector<int16_t> ReadStereoRaw(const std::filesystem::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> pcm(static_cast<size_t>(std::filesystem::file_size(raw)) / 2);
    in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    return pcm;
}

// Median level (dB against half scale) of the pieces fitted to hz over the
// last seconds of the file, left channel.
inline double MedianToneDb(const std::filesystem::path& raw, double hz) {
    const std::vector<int16_t> pcm = ReadStereoRaw(raw);
    const size_t frames = pcm.size() / 2;
    const size_t last = frames > 14400 ? frames - 14400 : 0, first = last > 96000 ? last - 96000 : 0;
    std::vector<double> levels;
    for (size_t w = first; w + 4800 <= last; w += 4800)
        levels.push_back(Db(FitTone(pcm.data(), w, 4800, 2, 0, hz, 48000.0).amplitude / (0.5 * 32767.0)));
    if (levels.empty()) return -200.0;
    std::sort(levels.begin(), levels.end());
    return levels[levels.size() / 2];
}

// Seconds of the audio whose first channel carries hz within 3 dB of `amplitude`.
inline double SecondsWithTone(const std::vector<int16_t>& pcm, int channels, double hz, double amplitude) {
    int toned = 0;
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    for (size_t w = 0; w + 4800 <= frames; w += 4800)
        if (std::fabs(Db(FitTone(pcm.data(), w, 4800, channels, 0, hz, 48000.0).amplitude / amplitude)) < 3.0) ++toned;
    return toned / 10.0;
}

// The tone judged per 10 ms block (whole periods of the test tones), from
// the first block at its level (within 1 dB of `amplitude`) to the last:
// the blocks off level, in how many stretches, the longest stretch, and the
// span from the first block off level to the last. Blocks marked in
// `excused` (by index, from the first) count apart, as at level.
struct ToneGaps {
    int offBlocks = 0;
    int stretches = 0;
    int longestMs = 0;
    int spanMs = 0;
    int excusedBlocks = 0;  // off level, but excused
    double seconds = 0;  // from the first block at level to the last
};

inline ToneGaps GapsPerBlock(const std::vector<int16_t>& pcm, int channels, double hz, double amplitude,
                             int rate = 48000, const std::vector<bool>& excused = {}) {
    const size_t block = static_cast<size_t>(rate / 100), frames = pcm.size() / static_cast<size_t>(channels);
    std::vector<bool> on;
    for (size_t w = 0; w + block <= frames; w += block)
        on.push_back(std::fabs(Db(FitTone(pcm.data(), w, block, channels, 0, hz, rate).amplitude / amplitude)) <= 1.0);
    ToneGaps g;
    const auto first = std::find(on.begin(), on.end(), true);
    const auto last = std::find(on.rbegin(), on.rend(), true).base();
    if (first >= last) return g;
    g.seconds = static_cast<double>(last - first) / 100.0;
    int run = 0;
    auto firstOff = last;
    for (auto b = first; b != last; ++b) {
        const auto index = static_cast<size_t>(b - on.begin());
        if (!*b && index < excused.size() && excused[index]) ++g.excusedBlocks;
        if (*b || (index < excused.size() && excused[index])) {
            run = 0;
            continue;
        }
        if (firstOff == last) firstOff = b;
        g.spanMs = 10 * static_cast<int>(b - firstOff + 1);
        ++g.offBlocks;
        if (run++ == 0) ++g.stretches;
        g.longestMs = std::max(g.longestMs, 10 * run);
    }
    return g;
}

inline double SecondsWithTone(const std::filesystem::path& raw, double hz, double amplitude) {
    return SecondsWithTone(ReadStereoRaw(raw), 2, hz, amplitude);
}
