#pragma once
// Tone measurements shared by the audio tests: amplitude and phase of one
// frequency by least squares, and the RMS of what is left over.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ToneFit {
    double amplitude = 0;  // peak
    double phase = 0;      // radians at sample 0
    double residualRms = 0;
};

// Channel `ch` of interleaved samples, frames [first, first + count).
inline ToneFit FitTone(const int16_t* pcm, size_t first, size_t count, int channels, int ch, double freq,
                       double rate) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, xx = 0;
    const double w = 2.0 * M_PI * freq / rate;
    for (size_t i = 0; i < count; ++i) {
        const double x = pcm[(first + i) * channels + ch];
        const double s = std::sin(w * i), c = std::cos(w * i);
        ss += s * s, cc += c * c, sc += s * c, xs += x * s, xc += x * c, xx += x * x;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;  // sin part
    const double b = (xc * ss - xs * sc) / det;  // cos part
    ToneFit f;
    f.amplitude = std::hypot(a, b);
    f.phase = std::atan2(b, a);
    const double fitted = a * xs + b * xc;  // energy explained
    f.residualRms = std::sqrt(std::max(0.0, xx - fitted) / static_cast<double>(count));
    return f;
}

inline std::vector<int16_t> MakeTone(size_t frames, int channels, double freq, double rate, double peak,
                                     double phase = 0) {
    std::vector<int16_t> v(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(std::lround(peak * std::sin(2.0 * M_PI * freq * i / rate + phase)));
        for (int c = 0; c < channels; ++c) v[i * channels + c] = s;
    }
    return v;
}

inline double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// RMS of what is left of channel `ch` over frames [first, first + count)
// once a tone near freq is taken out, its amplitude and phase allowed to move
// linearly across the piece: a clock a few ppm off leaves nothing, a lost or
// repeated frame leaves its step.
inline double ResidualAroundTone(const int16_t* pcm, size_t first, size_t count, int channels, int ch, double freq,
                                 double rate) {
    const double w = 2.0 * M_PI * freq / rate, mid = (count - 1) / 2.0;
    double m[4][5] = {};
    for (size_t i = 0; i < count; ++i) {
        const double x = pcm[(first + i) * channels + ch];
        const double t = (static_cast<double>(i) - mid) / static_cast<double>(count);
        const double b[4] = {std::sin(w * i), std::cos(w * i), t * std::sin(w * i), t * std::cos(w * i)};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m[r][c] += b[r] * b[c];
            m[r][4] += b[r] * x;
        }
    }
    for (int p = 0; p < 4; ++p)  // Gauss-Jordan; the basis is well conditioned
        for (int r = 0; r < 4; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 5; ++c) m[r][c] -= f * m[p][c];
        }
    double k[4];
    for (int r = 0; r < 4; ++r) k[r] = m[r][4] / m[r][r];
    double rest = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = (static_cast<double>(i) - mid) / static_cast<double>(count);
        const double model = (k[0] + t * k[2]) * std::sin(w * i) + (k[1] + t * k[3]) * std::cos(w * i);
        const double e = pcm[(first + i) * channels + ch] - model;
        rest += e * e;
    }
    return std::sqrt(rest / static_cast<double>(count));
}

// A tone judged as a broadcast engineer does, over frames [first, first +
// count) of one channel: its exact frequency (from how its phase moves
// between 100 ms pieces), THD+N against that frequency (every piece fitted
// with its own phase, amplitude and their slow drift, so a slowly moving
// delay is no distortion but a lost or repeated frame is), and the 10 ms
// block furthest from the median level.
struct ToneQuality {
    double hz = 0;
    double thdnDb = 0;        // tone over noise and distortion, positive
    double worstBlockDb = 0;  // |level - median| of the worst 10 ms block
    double levelDb = 0;       // median 10 ms level against full scale
};

// Level (dB against full scale) of each whole 10 ms block of the stretch.
inline std::vector<double> BlockLevelsDb(const int16_t* pcm, size_t first, size_t count, int channels, int ch,
                                         double hz, double rate) {
    const size_t block = static_cast<size_t>(rate / 100);
    std::vector<double> levels;
    for (size_t w = first; w + block <= first + count; w += block)
        levels.push_back(Db(FitTone(pcm, w, block, channels, ch, hz, rate).amplitude / 32768.0));
    return levels;
}

inline double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The 10 ms blocks (counted from `first`) marked in `leftOut` are judged
// not at all, nor any 100 ms piece that holds one: the tone on either side
// of them may have its own phase, so its frequency is the slope common to
// the unbroken runs of pieces.
inline ToneQuality JudgeTone(const int16_t* pcm, size_t first, size_t count, int channels, int ch, double nominalHz,
                             double rate, const std::vector<bool>& leftOut = {}) {
    ToneQuality q;
    const size_t piece = static_cast<size_t>(rate / 10), block = static_cast<size_t>(rate / 100);
    const auto isLeftOut = [&](size_t w, size_t length) {
        for (size_t b = (w - first) / block; b < (w - first + length) / block && b < leftOut.size(); ++b)
            if (leftOut[b]) return true;
        return false;
    };
    const double advance = 2.0 * M_PI * nominalHz * piece / rate;
    // Per unbroken run: deviations of time and unwrapped phase from the
    // run's means, summed over runs.
    double stt = 0, stp = 0, unwrapped = 0, last = 0;
    std::vector<double> t, phase;
    const auto closeRun = [&] {
        double mt = 0, mp = 0;
        for (size_t i = 0; i < t.size(); ++i) mt += t[i], mp += phase[i];
        mt /= std::max<double>(1.0, static_cast<double>(t.size()));
        mp /= std::max<double>(1.0, static_cast<double>(t.size()));
        for (size_t i = 0; i < t.size(); ++i) stt += (t[i] - mt) * (t[i] - mt), stp += (t[i] - mt) * (phase[i] - mp);
        t.clear();
        phase.clear();
    };
    for (size_t w = first; w + piece <= first + count; w += piece) {
        if (isLeftOut(w, piece)) {
            closeRun();
            continue;
        }
        const double p = FitTone(pcm, w, piece, channels, ch, nominalHz, rate).phase;
        if (phase.empty()) {
            unwrapped = 0;
        } else {
            double d = p - last - advance;
            d -= 2.0 * M_PI * std::round(d / (2.0 * M_PI));
            unwrapped += d;
        }
        last = p;
        t.push_back(static_cast<double>(w - first) / rate);
        phase.push_back(unwrapped);
    }
    closeRun();
    const double slope = stt > 0 ? stp / stt : 0.0;
    // The fitted phase is that of a sine at the window's start, so it moves
    // with the frequency offset: d(phase)/dt = 2 pi (f - nominal).
    q.hz = nominalHz + slope / (2.0 * M_PI);
    double tone = 0, rest = 0;
    for (size_t w = first; w + piece <= first + count; w += piece) {
        if (isLeftOut(w, piece)) continue;
        const ToneFit f = FitTone(pcm, w, piece, channels, ch, q.hz, rate);
        const double r = ResidualAroundTone(pcm, w, piece, channels, ch, q.hz, rate);
        tone += f.amplitude * f.amplitude / 2.0;
        rest += r * r;
    }
    q.thdnDb = 10.0 * std::log10(std::max(tone, 1e-30) / std::max(rest, 1e-30));
    std::vector<double> levels;
    const std::vector<double> all = BlockLevelsDb(pcm, first, count, channels, ch, q.hz, rate);
    for (size_t b = 0; b < all.size(); ++b)
        if (b >= leftOut.size() || !leftOut[b]) levels.push_back(all[b]);
    if (levels.empty()) return q;
    q.levelDb = MedianOf(levels);
    for (double l : levels) q.worstBlockDb = std::max(q.worstBlockDb, std::fabs(l - q.levelDb));
    return q;
}
