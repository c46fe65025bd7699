#pragma once
// A tone that tells how late it plays: a steady 1 kHz tone in which 30 ms
// bursts of 3 kHz stand at seeded random spacings (200 to 600 ms). Five
// spacings in a row name a mark (three still fit a wrong place now and then
// where audio went missing between the marks heard), so each mark found in
// what a station played is matched with the one that was captured, and
// their difference is the delay of the call at that moment - whatever was
// dropped or inserted between, and without any clock shared by the two
// stations.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/ToneAnalysis.h"

namespace marked {

constexpr double kToneHz = 1000.0, kMarkHz = 3000.0, kMarkSeconds = 0.030;

struct Tone {
    std::vector<int16_t> pcm;  // mono
    std::vector<double> marks;  // onsets, seconds
};

inline Tone Make(double seconds, int rate, double level, unsigned seed) {
    Tone t;
    const size_t frames = static_cast<size_t>(seconds * rate);
    t.pcm.resize(frames);
    std::mt19937 random(seed);
    std::vector<bool> marked(frames, false);
    for (double at = 0.5; at + 1.0 < seconds; at += 0.2 + 0.01 * static_cast<double>(random() % 41)) {
        t.marks.push_back(at);
        const size_t first = static_cast<size_t>(at * rate);
        for (size_t i = first; i < first + static_cast<size_t>(kMarkSeconds * rate) && i < frames; ++i) marked[i] = true;
    }
    const double peak = level * 32767.0;
    for (size_t i = 0; i < frames; ++i) {
        const double hz = marked[i] ? kMarkHz : kToneHz;
        t.pcm[i] = static_cast<int16_t>(std::lround(peak * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate)));
    }
    return t;
}

// Onsets (seconds) of the marks in channel 0 of interleaved audio: the first
// 5 ms window, in steps of 1 ms, where the mark's frequency outweighs the tone's.
inline std::vector<double> Find(const std::vector<int16_t>& pcm, int channels, int rate, double level) {
    std::vector<double> onsets;
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    const size_t window = static_cast<size_t>(rate / 200), step = static_cast<size_t>(rate / 1000);
    double lastMark = -1.0;
    for (size_t w = 0; w + window <= frames; w += step) {
        const ToneFit mark = FitTone(pcm.data(), w, window, channels, 0, kMarkHz, rate);
        if (mark.amplitude < 0.2 * level * 32767.0) continue;
        if (mark.amplitude < FitTone(pcm.data(), w, window, channels, 0, kToneHz, rate).amplitude) continue;
        const double at = static_cast<double>(w) / rate;
        if (lastMark < 0 || at - lastMark > 0.1) onsets.push_back(at);
        lastMark = at;
    }
    return onsets;
}

struct Delay {
    double captured, played;  // seconds on each station's own device clock
    double Seconds() const { return played - captured; }
};

// Each played mark whose kSpacings spacings after it - or, where audio went
// missing behind it, before it - match the captured ones at exactly one
// place within the last `latest` seconds.
constexpr int kSpacings = 5;
inline std::vector<Delay> Match(const std::vector<double>& captured, const std::vector<double>& played,
                                double latest = 30.0) {
    std::vector<Delay> out;
    constexpr double kSlack = 0.012;
    const auto spacing = [](const std::vector<double>& v, size_t i, int k) { return v[i + k + 1] - v[i + k]; };
    for (size_t j = 0; j < played.size(); ++j) {
        for (const int from : {0, -kSpacings}) {
            if (j + from + kSpacings >= played.size() || static_cast<int>(j) + from < 0) continue;
            const size_t pj = j + from;
            int found = -1, count = 0;
            for (size_t i = kSpacings; i + kSpacings < captured.size(); ++i) {
                if (captured[i] > played[j] + 2.0 || captured[i] < played[j] - latest) continue;
                const size_t ci = i + from;
                bool same = true;
                for (int k = 0; k < kSpacings && same; ++k)
                    same = std::fabs(spacing(played, pj, k) - spacing(captured, ci, k)) < kSlack;
                if (same) found = static_cast<int>(i), ++count;
            }
            if (count != 1) continue;
            out.push_back({captured[static_cast<size_t>(found)], played[j]});
            break;
        }
    }
    return out;
}

}  // namespace marked
