#include "audio/DriftResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Zeroth-order modified Bessel function, for the Kaiser window.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr double kBeta = 9.0;  // stopband of the window against the taps' length

}  // namespace

CDriftResampler::CDriftResampler() {
    // Phase p holds the taps for a position p / kPhases past a whole frame;
    // phase 0 is a single 1 (the sinc's zeros fall on whole frames), so a
    // whole-frame position copies the frame exactly.
    constexpr int half = kTaps / 2;
    for (int p = 0; p <= kPhases; ++p) {
        const double frac = static_cast<double>(p) / kPhases;
        double sum = 0;
        for (int k = 0; k < kTaps; ++k) {
            const double t = (k - (half - 1)) - frac;  // tap k sits at frame floor(pos) - (half - 1) + k
            const double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
            const double r = t / half;
            const double window = std::fabs(r) >= 1.0 ? 0.0 : BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
            m_table[p * kTaps + k] = static_cast<float>(sinc * window);
            sum += sinc * window;
        }
        if (p != 0 && p != kPhases)
            for (int k = 0; k < kTaps; ++k) m_table[p * kTaps + k] = static_cast<float>(m_table[p * kTaps + k] / sum);
    }
    Reset();
}

void CDriftResampler::Reset() {
    m_history.fill(0.0f);
    // Silence behind the first frame for the taps that reach back; the first
    // frame comes out first, once the taps ahead of it have arrived.
    m_held = kTaps / 2 - 1;
    m_position = kTaps / 2 - 1;
    m_step = 1.0;
}

int CDriftResampler::Process(const int16_t* in, int inFrames, int16_t* out, int outFrames) {
    inFrames = std::clamp(inFrames, 0, kMaxInputFrames);
    for (int i = 0; i < 2 * inFrames; ++i) m_history[2 * m_held + i] = in[i];
    m_held += inFrames;
    constexpr int half = kTaps / 2;
    int written = 0;
    while (written < outFrames) {
        const int whole = static_cast<int>(m_position);
        if (whole + half >= m_held) break;  // the taps reach past what is held
        const double frac = m_position - whole;
        const double at = frac * kPhases;
        const int phase = std::min(static_cast<int>(at), kPhases - 1);
        const float mix = static_cast<float>(at - phase);
        const float* a = &m_table[phase * kTaps];
        const float* b = a + kTaps;
        const float* x = &m_history[2 * (whole - (half - 1))];
        float left = 0, right = 0;
        if (frac == 0.0) {
            left = x[2 * (half - 1)];
            right = x[2 * (half - 1) + 1];
        } else {
            for (int k = 0; k < kTaps; ++k) {
                const float c = a[k] + mix * (b[k] - a[k]);
                left += c * x[2 * k];
                right += c * x[2 * k + 1];
            }
        }
        out[2 * written] = static_cast<int16_t>(std::clamp(std::lround(left), -32768L, 32767L));
        out[2 * written + 1] = static_cast<int16_t>(std::clamp(std::lround(right), -32768L, 32767L));
        ++written;
        m_position += m_step;
    }
    // Keep what the next taps still need.
    const int keepFrom = std::max(0, static_cast<int>(m_position) - (half - 1));
    const int kept = m_held - keepFrom;
    if (keepFrom > 0) {
        std::memmove(m_history.data(), m_history.data() + 2 * keepFrom, sizeof(float) * 2 * static_cast<size_t>(kept));
        m_held = kept;
        m_position -= keepFrom;
    }
    return written;
}
