/*
 * Converts sample rates by the reduced ratio U/D. ResamplerDesignFor turns a pass band into
 * normalised edges, Design builds a Kaiser-windowed sinc, and ResamplerCreate splits it into U
 * polyphase branches sized to fixed blocks. ResamplerProcess then computes only the output samples
 * kept after decimation, carrying the last branchLength + 1 input samples of each channel across
 * calls in the work buffer. Process, Delay and Taps need a created object; Destroy frees both
 * aligned buffers.
 */
#include "mp3enc/resample/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "mp3enc/util/AlignedAlloc.h"

struct Resampler {
    int channels;
    int up;      // U
    int down;    // D
    int mode;    // 0 pass-through, 1 filter
    int taps;    // padded to a multiple of U
    int branchLength;
    int perPhase;  // B = 1025 - branch length
    int inputBlock, outputBlock, delay;
    int historyLength;
    float* branches;  // U phases x branchLength, scaled by U
    float* work;      // per channel: history followed by one block
};

namespace {
constexpr double kPi = 3.14159265358979323846;
// Transition widths between the stop edge and the end of the flat pass band.
constexpr double kTransitionSpan = 1.66;

long long Gcd(long long a, long long b) {
    while (b) {
        const long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Power series of I0: each term is the previous one times (x / 2k)^2, stopping once a term falls
// below 1e-21 of the sum, or after 499 terms.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k) {
        const double f = (x / 2.0) / k;
        term *= f * f;
        sum += term;
        if (term < 1e-21 * sum) break;
    }
    return sum;
}

// Kaiser-windowed sinc, normalised to the design gain; false when refused.
bool Design(ResamplerDesign& d, int& n, double*& h) {
    const double a = d.attenuation;
    if (d.taps <= 0) {
        if (!(d.transitionWidth > 0.0f)) return false;
        // Kaiser length estimate for the widened transition: 90 dB and a width of 0.02083 give
        // 82.05 / 0.4966 + 1, truncated to 166, then made odd as 167.
        n = static_cast<int>((a - 7.95) / (14.36 * kTransitionSpan * d.transitionWidth) + 1.0);
        n |= 1;  // an odd length delays by a whole number of samples
    } else {
        n = d.taps;
        d.transitionWidth = static_cast<float>((a - 7.95) / (14.36 * kTransitionSpan * n));
    }
    if (n < 1 || n >= 2049) return false;
    // Kaiser beta is zero outside 25 to 140 dB; 90 dB gives 0.1102 x 81.3, about 8.96.
    d.beta = (a < 25.0 || a > 140.0) ? 0.0
             : a > 50.0            ? 0.1102 * (a - 8.7)
                                   : 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    h = new (std::nothrow) double[static_cast<size_t>(n)];
    if (!h) return false;
    const double i0b = BesselI0(d.beta);
    // Cutoff in cycles per upsampled sample, halfway through the widened transition below the stop
    // edge.
    const double fc = d.stopEdge - 0.5 * kTransitionSpan * d.transitionWidth;
    if (n % 2) {
        const int c = (n - 1) / 2;
        h[c] = 2.0 * kPi * fc;
        for (int k = 1; k <= c; ++k) {
            const double r = static_cast<double>(k) / c;
            const double w = BesselI0(d.beta * std::sqrt(std::max(0.0, 1.0 - r * r + 4e-16))) / i0b;
            h[c + k] = h[c - k] = w * std::sin(2.0 * kPi * fc * k) / k;
        }
    } else {
        const int c = n / 2;
        for (int i = 0; i < c; ++i) {
            const double r = (i + 0.5) / c;
            const double w = BesselI0(d.beta * std::sqrt(std::max(0.0, 1.0 - r * r - 4e-16))) / i0b;
            h[c + i] = h[c - 1 - i] = w * std::sin(2.0 * kPi * fc * (i + 0.5)) / (i + 0.5);
        }
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += h[i];
    if (sum == 0.0) {
        delete[] h;
        h = nullptr;
        return false;
    }
    // Scaling by gain / sum makes the taps add up to the design gain, so DC passes at exactly that
    // gain.
    for (int i = 0; i < n; ++i) h[i] *= d.gain / sum;
    return true;
}
}  // namespace

void ResamplerDesignFor(ResamplerDesign* d, int inputRate, int outputRate, float passBand) {
    if (!d || inputRate < 1 || outputRate < 1) return;
    // l is the least common multiple of the rates, the rate after upsampling by U: for 48000 to
    // 32000 Hz it is 96000, and a 15000 Hz pass band gives a stop edge of 0.1771 and a width of
    // 0.02083.
    const double l = static_cast<double>(inputRate) * outputRate / Gcd(inputRate, outputRate);
    d->stopEdge = static_cast<float>((outputRate - passBand) / l);
    d->transitionWidth = static_cast<float>((outputRate - 2.0 * passBand) / l);
}

float ResamplerPassBandFlatTo(int outputRate, float flatHz) {
    // flat = (out - pass) - span (out - 2 pass), solved for pass.
    const double pass = (flatHz + (kTransitionSpan - 1.0) * outputRate) / (2.0 * kTransitionSpan - 1.0);
    // With outputRate 32000 and flatHz 13680, pass is 34800 / 2.32 = 15000; the result never drops
    // below flatHz.
    return static_cast<float>(std::max(pass, static_cast<double>(flatHz)));
}

int ResamplerCreate(Resampler** object, ResamplerDesign* design, int channels, int inputRate, int outputRate,
                    int* inputBlock, int* outputBlock) {
    if (!object) return 0;
    *object = nullptr;
    if (!design || inputRate < 1 || outputRate < 1 || channels < 1 || channels > 2) return 0;
    const long long g = Gcd(inputRate, outputRate);
    const int up = static_cast<int>(outputRate / g), down = static_cast<int>(inputRate / g);
    int mode = 1;
    // Unequal factors are refused once U x D reaches 256; at ratio 1 a filter is still built
    // unless the stop edge is zero.
    if (up != down) {
        if (static_cast<long long>(up) * down >= 256) return 0;
    } else if (design->stopEdge == 0.0f) {
        mode = 0;
    }
    auto* r = new (std::nothrow) Resampler{};
    if (!r) return 0;
    r->channels = channels;
    r->up = up;
    r->down = down;
    r->mode = mode;
    if (mode == 0) {
        r->inputBlock = r->outputBlock = channels * 1024;
        *inputBlock = r->inputBlock;
        *outputBlock = r->outputBlock;
        *object = r;
        return 1;
    }
    int n = 0;
    double* h = nullptr;
    if (!Design(*design, n, h)) {
        delete r;
        return 0;
    }
    const int ud = up * down;
    // l is the tap count per U x D, rounded up: 167 taps at U 2, D 3 give 28, so 168 padded taps
    // and branches of 84.
    int l = n / ud;
    if (n % ud) ++l;
    if (l >= 1015) {
        delete[] h;
        delete r;
        return 0;
    }
    const int padded = ud * l;
    r->taps = padded;
    r->branchLength = (padded + up - 1) / up;
    // Blocks shrink as filters grow, keeping perPhase + l at 1025: l of 28 gives 997 frames per
    // phase, so stereo blocks of 5982 samples in and 3988 out.
    r->perPhase = 1025 - l;
    r->inputBlock = channels * down * r->perPhase;
    r->outputBlock = channels * up * r->perPhase;
    // Group delay of the padded filter, (padded - 1) / 2 upsampled samples, counted per D: 167 / 6
    // gives 27.
    r->delay = (padded - 1) / (2 * down);
    r->historyLength = r->branchLength + 1;
    r->branches = static_cast<float*>(
        AlignedCalloc(static_cast<size_t>(up) * r->branchLength, sizeof(float), __FILE__, __LINE__));
    r->work = static_cast<float*>(AlignedCalloc(static_cast<size_t>(channels) * (r->historyLength + down * r->perPhase),
                                                sizeof(float), __FILE__, __LINE__));
    if (!r->branches || !r->work) {
        delete[] h;
        ResamplerDestroy(r);
        return 0;
    }
    // Branch p holds U h[p + jU]: the taps that meet real input samples at output phase p.
    for (int p = 0; p < up; ++p)
        for (int j = 0; j < r->branchLength; ++j) {
            const int k = p + j * up;
            // Scaling by U makes up for the U - 1 zeros that upsampling inserts between input
            // samples; taps past the designed length become zeros.
            r->branches[p * r->branchLength + j] = k < n ? static_cast<float>(up * h[k]) : 0.0f;
        }
    if (design->coefficients)
        for (int i = 0; i < n; ++i) design->coefficients[i] = h[i];
    delete[] h;
    design->taps = n;
    *inputBlock = r->inputBlock;
    *outputBlock = r->outputBlock;
    *object = r;
    return 1;
}

void ResamplerProcess(Resampler* r, float* input, float* output, int* inputCount, int* outputCount) {
    if (!r || !input || !output || !inputCount || !outputCount) return;
    if (r->mode == 0) {
        *outputCount = 0;
        return;
    }
    int given = *inputCount;
    if (given < 0) given = 0;
    if (given > r->inputBlock) given = r->inputBlock;
    // Only whole groups of D frames are used, so each call yields whole output frames; the unused
    // tail of the caller's block is then zeroed.
    given -= given % (r->channels * r->down);
    for (int i = given; i < r->inputBlock; ++i) input[i] = 0.0f;
    const int ch = r->channels;
    const int frames = given / ch;
    const int outFrames = frames / r->down * r->up;
    const int span = r->historyLength + r->down * r->perPhase;
    for (int c = 0; c < ch; ++c) {
        float* x = r->work + c * span;
        float* block = x + r->historyLength;
        for (int i = 0; i < frames; ++i) block[i] = input[i * ch + c];
        for (int m = 0; m < outFrames; ++m) {
            // Output m sits at upsampled index m x D; its phase picks the branch and n0 is the
            // newest input frame it reaches, so for U 2, D 3 output 1 uses branch 1 from frame 1
            // backwards.
            const long long base = static_cast<long long>(m) * r->down;
            const int phase = static_cast<int>(base % r->up);
            const int n0 = static_cast<int>(base / r->up);
            const float* b = r->branches + phase * r->branchLength;
            const float* at = block + n0;
            float s = 0.0f;
            for (int j = 0; j < r->branchLength; ++j) s += b[j] * at[-j];
            output[m * ch + c] = s;
        }
        // The last historyLength samples of history plus block move to the front, ready for the
        // next call.
        std::memmove(x, x + frames, sizeof(float) * static_cast<size_t>(r->historyLength));
    }
    *inputCount = given;
    *outputCount = outFrames * ch;
}

void ResamplerDestroy(Resampler* r) {
    if (!r) return;
    AlignedFree(r->branches);
    AlignedFree(r->work);
    delete r;
}

int ResamplerDelay(const Resampler* r) { return r ? r->delay : 0; }
int ResamplerTaps(const Resampler* r) { return r ? r->taps : 0; }
