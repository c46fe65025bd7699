#pragma once
// Tone levels of what a station played or sent in a call: the level of one
// frequency in short pieces of a raw file, and what the station's rate
// converters (its devices run at 48 kHz) do to it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/SrcDesign.h"
#include "audio/ToneAnalysis.h"

inline std::vector<int16_t> ReadRaw(const std::filesystem::path& raw) {
    std::vector<int16_t> pcm(std::filesystem::exists(raw) ? std::filesystem::file_size(raw) / 2 : 0);
    std::ifstream(raw, std::ios::binary).read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    return pcm;
}

// Level in dB against full scale (a peak of 32767) of hz on one channel, in
// consecutive pieces of `pieceS` seconds.
inline std::vector<double> PieceLevelsDb(const std::vector<int16_t>& pcm, int channels, int channel, double hz,
                                         double rate, double pieceS) {
    const size_t n = static_cast<size_t>(rate * pieceS);
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    std::vector<double> levels;
    for (size_t first = 0; first + n <= frames; first += n)
        levels.push_back(Db(FitTone(pcm.data(), first, n, channels, channel, hz, rate).amplitude / 32767.0));
    return levels;
}

// What a device played with the silence it plays for want of audio taken
// out: runs of digital zero on every channel of 1 ms and more, which no
// decoded or converted tone holds.
struct DeviceSilence {
    struct Run {
        double at = 0, seconds = 0;  // where it began in what was played
    };
    std::vector<int16_t> pcm;
    std::vector<Run> runs;
};

inline DeviceSilence WithoutDeviceSilence(const std::vector<int16_t>& pcm, int channels, int rate) {
    const size_t width = static_cast<size_t>(channels);
    const size_t frames = pcm.size() / width;
    const size_t shortest = static_cast<size_t>(rate / 1000);
    const auto silent = [&](size_t f) {
        return std::all_of(pcm.begin() + static_cast<long>(f * width), pcm.begin() + static_cast<long>((f + 1) * width),
                           [](int16_t v) { return v == 0; });
    };
    DeviceSilence d;
    d.pcm.reserve(pcm.size());
    for (size_t f = 0; f < frames;) {
        size_t end = f;
        while (end < frames && silent(end)) ++end;
        if (end - f >= shortest) {
            d.runs.push_back({static_cast<double>(f) / rate, static_cast<double>(end - f) / rate});
        } else {
            end = std::max(end, f + 1);
            d.pcm.insert(d.pcm.end(), pcm.begin() + static_cast<long>(f * width), pcm.begin() + static_cast<long>(end * width));
        }
        f = end;
    }
    return d;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return -200.0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The gain at f of the converter from the capture device's 48 kHz to a
// call's rate, and of the one from the call's rate to the playback device.
// The capture converter is built for the device's block: with the default
// [Rec] BlockTime of 10 ms, 24 ms of the call's audio, a tenth of its bytes.
inline double CaptureGain(int callRate, int channels, double f) {
    if (callRate == 48000) return 1.0;
    const int blockBytes = 24 * channels * callRate / 500;
    CSampleRateConverter down;
    return down.Init(48000, 1, callRate, 1, (blockBytes - blockBytes % (2 * channels)) / 10)
               ? SrcDesign(down, 48000).Gain(f)
               : 0.0;
}

inline double PlaybackGain(int callRate, double f) {
    if (callRate == 48000) return 1.0;
    CSampleRateConverter up;
    return up.Init(callRate, 1, 48000, 1, 96) ? SrcDesign(up, callRate).Gain(f) : 0.0;
}
