#include "audio/SampleRateConverter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// rate -> 48000 is L/M; 48000 -> rate is M/L.
struct RatioRow {
    int rate, L, M;
};

constexpr RatioRow kRatios[] = {
    {7877, 195, 32},    {8000, 6, 1},       {15754, 195, 64},  {16000, 3, 1},
    {22050, 320, 147},  {24000, 2, 1},      {31508, 195, 128}, {32000, 3, 2},
    {44100, 160, 147},  {50000, 96, 100},   {52000, 12, 13},
};

// Whole ratios beyond this are no pair of real rates: 1 Hz to 48 kHz alone
// would build 48000 filter phases and a clip 48000 times its source.
constexpr int kMaxWholeRatio = 12;

// Rounded to the nearest sample: rounding down would add half a step of DC.
int16_t RoundToSample(int64_t sum) {
    const int64_t v = (sum + (int64_t{1} << (CSampleRateConverter::kCoefBits - 1))) >> CSampleRateConverter::kCoefBits;
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100 && term > 1e-17 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Kaiser window shape for about 90 dB of stop-band rejection: images and
// aliases fall below a 16-bit signal's own noise.
constexpr double kKaiserBeta = 8.96;

}  // namespace

int CSampleRateConverter::LookupRatio(int inRate, int outRate, int* L, int* M) {
    if (inRate <= 0 || outRate <= 0) return 0;
    for (const RatioRow& r : kRatios) {
        if (outRate == 48000 && inRate == r.rate) {
            *L = r.L, *M = r.M;
            return 1;
        }
        if (inRate == 48000 && outRate == r.rate) {
            *L = r.M, *M = r.L;
            return 1;
        }
    }
    if (outRate % inRate == 0 && outRate / inRate <= kMaxWholeRatio) {
        *L = outRate / inRate, *M = 1;
        return 1;
    }
    if (inRate % outRate == 0 && inRate / outRate <= kMaxWholeRatio) {
        *L = 1, *M = inRate / outRate;
        return 1;
    }
    return 0;
}

bool CSampleRateConverter::Converts(int inRate, int outRate) {
    int L = 0, M = 0;
    return inRate > 0 && (inRate == outRate || LookupRatio(inRate, outRate, &L, &M));
}

int CSampleRateConverter::Init(int inRate, int inChannels, int outRate, int outChannels, int param) {
    m_area.reset();
    m_in = m_out = m_coef = nullptr;
    m_resampling = false;
    m_base = m_phase = m_outIndex = m_inCount = 0;
    if (inChannels < 1 || inChannels > 2 || outChannels < 1 || outChannels > 2) return 0;
    if (inRate <= 0 || outRate <= 0) return 0;
    m_param = param;
    m_inChannels = inChannels;
    m_outChannels = outChannels;
    m_stereoFilter = inChannels == 2 && outChannels == 2;
    m_L = m_M = 1;
    if (inRate == outRate) return 1;

    if (!LookupRatio(inRate, outRate, &m_L, &m_M)) return 0;
    if (param - 10 < 2) return 0;  // no room for a filter
    // The filter's length is counted at the lower rate: a decimating filter
    // runs over M / L times as many input samples for the same sharpness.
    const int span = std::max(param <= 100 ? param - 10 : kMaxTaps, kMinTaps);
    m_taps = m_M > m_L ? (span * m_M + m_L - 1) / m_L : span;
    m_inRate = inRate;
    // One gain for every pair: 8 kHz audio (G.711 calls) plays at the level
    // of every other rate, not 5 dB below it.
    m_gain = kGain;
    const int fch = m_stereoFilter ? 2 : 1;
    m_history = fch * (m_taps - 1);
    m_chunk = 2 * param;
    // Large decimation steps need more than 4 x param values to finish one
    // output window; size for the worst case so the filter can never stall.
    m_inCapacity = std::max(4 * param, m_history + fch * (m_taps + 2 * m_M + 2));
    const size_t total = static_cast<size_t>(m_L) * static_cast<size_t>(m_taps) + static_cast<size_t>(m_inCapacity) +
                         static_cast<size_t>(m_chunk);
    m_area.reset(new (std::nothrow) int32_t[total]());
    if (!m_area) return 0;
    m_in = m_area.get();
    m_out = m_in + m_inCapacity;
    m_coef = m_out + m_chunk;

    m_cutoff = 0.95 * (m_M < m_L ? m_inRate / 2.0 : m_L * m_inRate / (2.0 * m_M));
    for (int j = 0; j < m_L; ++j) DesignPhase(j, m_coef + j * m_taps);
    // The filter starts on a history of silence.
    m_inCount = m_history;
    m_resampling = true;
    return 1;
}

void CSampleRateConverter::DesignPhase(int phase, int32_t* coef) const {
    const double pos = static_cast<double>(phase) * m_M / m_L;
    const double frac = pos - std::floor(pos);
    // Every offset of every phase lies within half this span of the centre.
    const double half = (m_taps + 1) / 2.0;
    const double scale = static_cast<double>(int64_t{1} << kCoefBits);
    // At most kMaxTaps x M / L taps; M / L is at most kMaxWholeRatio.
    double exact[kMaxTaps * kMaxWholeRatio];
    assert(m_taps <= kMaxTaps * kMaxWholeRatio);
    double sum = 0;
    for (int i = 0; i < m_taps; ++i) {
        const double t = frac + (m_taps - 1) / 2.0 - i;  // input samples from the centre
        const double v = 2.0 * M_PI * m_cutoff * t / m_inRate;
        const double s = std::fabs(v) < 1e-50 ? 1.0 : std::sin(v) / v;
        const double r = t / half;
        const double w = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(kKaiserBeta);
        exact[i] = 2.0 * m_cutoff / m_inRate * s * w;
        sum += exact[i];
    }
    // Every phase passes steady input at exactly the gain; phases that
    // differed would draw images of low tones.
    const int64_t target = std::llround(m_gain * scale);
    int64_t total = 0;
    for (int i = 0; i < m_taps; ++i) {
        exact[i] *= m_gain * scale / sum;
        coef[i] = static_cast<int32_t>(std::llround(exact[i]));
        total += coef[i];
    }
    // What rounding left over goes to the taps it moved furthest.
    for (; total != target; total += total < target ? 1 : -1) {
        const int step = total < target ? 1 : -1;
        int best = 0;
        for (int i = 1; i < m_taps; ++i) {
            if (step * (exact[i] - coef[i]) > step * (exact[best] - coef[best])) best = i;
        }
        coef[best] += step;
    }
}

int CSampleRateConverter::GetChunkBytes() const {
    const bool widen = !m_stereoFilter && m_outChannels == 2;
    return 2 * m_chunk * (widen ? 2 : 1);
}

bool CSampleRateConverter::Filter() {
    const int fch = m_stereoFilter ? 2 : 1;
    for (;;) {
        const int index = m_phase * m_M / m_L;
        const int start = m_base + fch * index;
        if (m_inCount < start + fch * m_taps) {
            const int drop = m_inCount - m_history;
            std::memmove(m_in, m_in + drop, static_cast<size_t>(m_history) * sizeof(int32_t));
            m_base -= drop;
            m_inCount = m_history;
            return false;
        }
        const int32_t* c = m_coef + m_phase * m_taps;
        const int32_t* x = m_in + start;
        if (m_stereoFilter) {
            int64_t left = 0, right = 0;
            for (int k = 0; k < m_taps; ++k) {
                left += static_cast<int64_t>(x[2 * k]) * c[k];
                right += static_cast<int64_t>(x[2 * k + 1]) * c[k];
            }
            m_out[m_outIndex++] = RoundToSample(left);
            m_out[m_outIndex++] = RoundToSample(right);
        } else {
            int64_t sum = 0;
            for (int k = 0; k < m_taps; ++k) sum += static_cast<int64_t>(x[k]) * c[k];
            m_out[m_outIndex++] = RoundToSample(sum);
        }
        if (++m_phase == m_L) {
            m_phase = 0;
            m_base += fch * m_M;
        }
        if (m_outIndex >= m_chunk) {
            m_outIndex = 0;
            return true;
        }
    }
}

int CSampleRateConverter::StoreInput(const int16_t* in, int samples) {
    const int free = m_inCapacity - m_inCount;
    if (m_inChannels == 2 && m_outChannels == 1) {
        const int frames = std::min(samples / 2, free);
        for (int i = 0; i < frames; ++i) m_in[m_inCount++] = (in[2 * i] + in[2 * i + 1]) >> 1;
        return 2 * frames;
    }
    int m = std::min(samples, free);
    if (m_stereoFilter) m &= ~1;
    for (int i = 0; i < m; ++i) m_in[m_inCount++] = in[i];
    return m;
}

int CSampleRateConverter::Convert(const int16_t* in, int inBytes, int* consumed, int16_t* out, int outRoom) {
    if (consumed) *consumed = 0;
    if (in == nullptr || out == nullptr || inBytes <= 0 || outRoom <= 0) return 0;
    if (!m_resampling) {
        if (m_inChannels == m_outChannels) {
            const int n = std::min(inBytes, outRoom) & ~1;
            if (n <= 3) return 0;
            std::memmove(out, in, static_cast<size_t>(n));
            if (consumed) *consumed = n;
            return n;
        }
        if (m_inChannels == 2) {
            const int n = std::min<int64_t>(inBytes, static_cast<int64_t>(outRoom) * 2) & ~3;
            if (n <= 3) return 0;
            for (int i = 0; i < n / 4; ++i) out[i] = static_cast<int16_t>((in[2 * i] >> 1) + (in[2 * i + 1] >> 1));
            if (consumed) *consumed = n;
            return n / 2;
        }
        const int n = std::min(inBytes, outRoom / 2) & ~3;
        if (n <= 3) return 0;
        for (int i = n / 2 - 1; i >= 0; --i) out[2 * i] = out[2 * i + 1] = in[i];
        if (consumed) *consumed = n;
        return 2 * n;
    }
    if (!m_area) return 0;
    const int chunkBytes = GetChunkBytes();
    const int chunks = outRoom / chunkBytes;
    if (chunks == 0) return 0;
    int64_t maxIn = static_cast<int64_t>(chunks) * chunkBytes * m_M / m_L;
    if (m_inChannels != m_outChannels) maxIn = maxIn * m_inChannels / m_outChannels;
    const int a = static_cast<int>(std::min<int64_t>(inBytes, maxIn)) & ~3;
    if (a <= 3) return 0;
    const int samples = a / 2;
    const bool widen = !m_stereoFilter && m_outChannels == 2;
    int taken = 0, written = 0, done = 0;
    for (;;) {
        while (done < chunks && Filter()) {
            int16_t* dst = out + written;
            if (widen) {
                for (int i = 0; i < m_chunk; ++i) dst[2 * i] = dst[2 * i + 1] = static_cast<int16_t>(m_out[i]);
                written += 2 * m_chunk;
            } else {
                for (int i = 0; i < m_chunk; ++i) dst[i] = static_cast<int16_t>(m_out[i]);
                written += m_chunk;
            }
            ++done;
        }
        if (done == chunks || taken >= samples) break;
        const int stored = StoreInput(in + taken, samples - taken);
        if (stored == 0) break;
        taken += stored;
    }
    if (consumed) *consumed = taken * 2;
    return written * 2;
}

int CSampleRateConverter::GetOutputLength(int inBytes) const {
    int64_t n = inBytes;
    if (m_resampling) n = n * m_L / m_M;
    if (m_inChannels != m_outChannels) n = n * m_outChannels / m_inChannels;
    return static_cast<int>(std::min<int64_t>(n, INT32_MAX)) & ~3;
}

int CSampleRateConverter::GetInputLength(int outBytes) const {
    int64_t n = outBytes;
    if (m_resampling) n = n * m_M / m_L;
    if (m_inChannels != m_outChannels) n = n * m_inChannels / m_outChannels;
    return static_cast<int>(std::min<int64_t>(n, INT32_MAX)) & ~3;
}
