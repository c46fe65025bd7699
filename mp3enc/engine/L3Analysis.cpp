/*
 * Turns interleaved PCM granules of 576 frames into MDCT spectra, per-band energies and masking
 * thresholds for an MPEG audio layer III encoder, and chooses mid/side and intensity stereo.
 * Create sets the sample rate, builds the long and short band layouts and resets state; then, for
 * each granule, Stage must run before Analyse. Stage detects attacks in the newest samples, fixes
 * the block type of the granule staged one call earlier and runs the polyphase filter bank on it;
 * Analyse then transforms that granule with the chosen type and makes the stereo choices.
 * Per-channel state (filter history, subband buffers, pre-echo memory, block-type plan) and
 * per-frame stereo flags persist between calls, and m_isLeft, m_isRight and m_isCross carry the
 * intensity search into ApplyIntensity.
 */
#include "mp3enc/engine/L3Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "common/L3Tables.h"

namespace l3 {
namespace {
constexpr double kPi = 3.14159265358979323846;
// Floor on a segment's high-passed energy before a rise counts as an attack; quieter rises are
// ignored.
constexpr float kAttackEnergy = 47110000.0f;
// Marks an unlimited threshold: as pre-echo memory, min(before, 3 * kNoThreshold) passes the new
// threshold unchanged, and above the bandwidth it means nothing in the band has to be coded.
constexpr float kNoThreshold = 1e20f;

// Process-wide transform tables, built once on first use.
struct Transforms {
    float window[512];
    float matrix[32][64];     // polyphase matrixing cos((2k + 1)(i - 16) pi / 64)
    float longCos[4][18][36]; // by block type 0, 1, 3 (index 3), window folded in
    float shortCos[6][12];
    float cs[8], ca[8];
    Transforms() {
        for (int i = 0; i < 512; ++i) window[i] = static_cast<float>(l3tables::kAnalysisWindow[i]);
        for (int k = 0; k < 32; ++k)
            for (int i = 0; i < 64; ++i) matrix[k][i] = static_cast<float>(std::cos((2 * k + 1) * (i - 16) * kPi / 64));
        // win[0] is the 36-sample sine window; win[1] keeps its rising half, holds 1 for six
        // samples, falls over six with the 12-point sine and ends in six zeros; win[3] mirrors
        // that. win[2] stays unset because short blocks use shortCos.
        double win[4][36];
        for (int i = 0; i < 36; ++i) win[0][i] = std::sin(kPi / 36 * (i + 0.5));
        for (int i = 0; i < 36; ++i) {
            win[1][i] = i < 18 ? win[0][i] : i < 24 ? 1.0 : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5)) : 0.0;
            win[3][i] = i < 6 ? 0.0 : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : win[0][i];
        }
        // Scaled by 2/N so that the decoder's unscaled inverse gives back the input.
        for (int t : {0, 1, 3})
            for (int k = 0; k < 18; ++k)
                for (int i = 0; i < 36; ++i)
                    longCos[t][k][i] = static_cast<float>(win[t][i] * std::cos(kPi / 72 * (2 * i + 19) * (2 * k + 1)) / 9.0);
        // Each 12-sample short window is the 12-point sine window times a 6-line MDCT kernel,
        // scaled by 2/6 like the long one.
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 12; ++i)
                shortCos[k][i] = static_cast<float>(std::sin(kPi / 12 * (i + 0.5)) *
                                                    std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1)) / 3.0);
        // For each c, cs = 1/sqrt(1 + c²) and ca = c/sqrt(1 + c²), so cs² + ca² = 1 and each
        // alias-reduction butterfly is a rotation.
        for (int i = 0; i < 8; ++i) {
            const double c = l3tables::kAliasCi[i];
            cs[i] = static_cast<float>(1.0 / std::sqrt(1.0 + c * c));
            ca[i] = static_cast<float>(c / std::sqrt(1.0 + c * c));
        }
    }
};

const Transforms& Tables() {
    // A function-local static is built on the first call and, under C++11, only once even if
    // threads race; Create calls Tables so the cost falls there.
    static const Transforms kTables;
    return kTables;
}

// Maps Hz to the Bark scale; e.g. 1000 Hz gives 13.3 * atan(0.76) + 3.5 * atan(0.1333)², about
// 8.64 + 0.06 = 8.71.
double Bark(double f) {
    const double a = std::atan(f / 7500.0);
    return 13.3 * std::atan(0.00076 * f) + 3.5 * a * a;
}

// Quiet level per whole Bark from 0 to 24, in dB above the -70 dB base used in BuildLayout; zero
// from Bark 4 to 19 and rising at both ends.
constexpr int kQuietDb[25] = {15, 10, 7, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 10, 20, 30};

// Row of the sample rate in the band tables, or -1 when it is none of the nine, which Create
// treats as failure.
int RateRow(int sampleRate) {
    for (int i = 0; i < 9; ++i)
        if (l3tables::kSfbRateHz[i] == sampleRate) return i;
    return -1;
}

// Combined block type of two channels.
constexpr int kCombine[4][4] = {{0, 1, 2, 3}, {1, 1, 2, 2}, {2, 2, 2, 2}, {3, 2, 2, 3}};

// Intensity positions: left and right weights. MPEG-1 has sin and cos of
// k pi/12; MPEG-2 and 2.5 have l_m and s_m, odd positions leaning right.
// MPEG-2 positions 16 to 30 are legal, but ffmpeg plays a band that carries
// one as mid/side or left/right, 3 dB low or on the wrong side: the search
// keeps its own course, and what is sent stops at 15 and 14 (24 and 21 dB of
// separation).
constexpr int kFirstIntensityBand = 7;
constexpr int kMpeg2Sent = 15;
constexpr int kMpeg1Positions = 7;
constexpr int kMpeg2Positions = 31;
// sin(k * pi/12) for k from 0 to 6; the right weight reads the table backwards, so left² + right²
// = 1 at every position.
constexpr float kMpeg1Weight[kMpeg1Positions] = {0.0f, 0.258819f, 0.5f, 0.707107f, 0.866025f, 0.965926f, 1.0f};
// Indexed by m = (k + 1)/2; at m = 0 both tables give 0.7071, the centre, and as m grows the small
// weight drops while the large one nears 1.
constexpr float kLsfLarge[16] = {0.7071f, 0.8165f, 0.8944f, 0.9428f, 0.9701f, 0.9847f, 0.9923f, 0.9961f,
                                 0.9981f, 0.9990f, 0.9995f, 0.9998f, 0.9999f, 0.9999f, 1.0f,    1.0f};
constexpr float kLsfSmall[16] = {0.7071f,  0.5774f,  0.4472f,  0.3333f,  0.2425f,  0.1741f,  0.1240f,   0.08805f,
                                 0.06238f, 0.04415f, 0.03123f, 0.02209f, 0.01562f, 0.01105f, 0.007812f, 0.005524f};
constexpr float kIntensityMargin = 0.0019952623f;  // 10^-2.7

// E.g. MPEG-1 k = 0 gives left 0, right 1 and k = 3 gives 0.707 each; MPEG-2 k = 1 (m = 1, odd)
// gives left 0.5774, right 0.8165, and k = 2 swaps them.
void Weights(bool mpeg1, int k, float* left, float* right) {
    if (mpeg1) {
        *left = kMpeg1Weight[k];
        *right = kMpeg1Weight[kMpeg1Positions - 1 - k];
        return;
    }
    const int m = (k + 1) / 2;
    const bool leansRight = (k & 1) != 0;
    *left = leansRight ? kLsfSmall[m] : kLsfLarge[m];
    *right = leansRight ? kLsfLarge[m] : kLsfSmall[m];
}

// MPEG-2 positions on a signed scale: 0, then -m for 2m - 1 and +m for 2m.
int Fold(int k) { return k == 0 ? 0 : ((k & 1) ? -(k + 1) / 2 : k / 2); }
// Inverse of Fold: Fold(3) = -2 and Unfold(-2) = 3; Fold(4) = 2 and Unfold(2) = 4. Positions 0 to
// 30 fold onto -15 to 15.
int Unfold(int f) { return f == 0 ? 0 : (f < 0 ? -2 * f - 1 : 2 * f); }
// 16 becomes 14 and 17 becomes 15, so the capped value keeps the side that the odd/even bit chose.
int Sent(int k) { return k <= kMpeg2Sent ? k : kMpeg2Sent - 1 + (k & 1); }
}  // namespace

// Fills a layout for a spectrum of lines lines from a band edge table: the bandwidth line, how
// many bands start below it, and per band the spreading slopes and quiet floor used by
// BandThresholds. bark and hundredths hold 22 entries, so bands may not exceed 22, and edges needs
// bands + 1 values.
void CL3Analysis::BuildLayout(Layout& l, const int16_t* edges, int bands, int lines, float bandwidth, float ceiling) {
    l.bands = bands;
    for (int b = 0; b <= bands; ++b) l.edge[b] = edges[b];
    // Lines span 0 to half the sample rate; e.g. 16000 Hz at 44100 Hz over 576 lines gives 417.
    // The clamp keeps at least one line.
    l.bandwidthLine = static_cast<int>(2.0 * bandwidth * lines / m_sampleRate);
    l.bandwidthLine = std::clamp(l.bandwidthLine, 1, lines);
    l.inUse = 0;
    while (l.inUse < bands && l.edge[l.inUse] < l.bandwidthLine) ++l.inUse;
    l.ceiling = ceiling;
    double bark[22];
    int hundredths[22];
    const double hzPerLine = m_sampleRate / (2.0 * lines);
    for (int b = 0; b < bands; ++b) {
        // A band's centre is the mean of its edges' Bark values, capped at 24 to stay inside
        // kQuietDb.
        bark[b] = std::min(24.0, 0.5 * (Bark(l.edge[b] * hzPerLine) + Bark(l.edge[b + 1] * hzPerLine)));
        hundredths[b] = static_cast<int>(bark[b] * 100.0);
    }
    for (int b = 0; b < bands; ++b) {
        l.upSlope[b] = 0.0f;
        l.downSlope[b] = 0.0f;
    }
    for (int b = 1; b < bands; ++b) {
        const double dz = bark[b] - bark[b - 1];
        // Masking falls 15 dB per Bark towards higher bands and 30 dB per Bark towards lower ones;
        // bands 1 Bark apart give upSlope 0.0316 and downSlope 0.001. The first band's upSlope and
        // last band's downSlope stay 0.
        l.upSlope[b] = static_cast<float>(std::pow(10.0, -1.5 * dz));
        l.downSlope[b - 1] = static_cast<float>(std::pow(10.0, -3.0 * dz));
    }
    for (int b = 0; b < bands; ++b) {
        // lo and hi are whole Barks at the band's boundaries, taken as the mean of neighbouring
        // centres; the outer boundaries of the first and last bands use half of and all of their
        // own centre.
        const int lo = b == 0 ? hundredths[0] / 200 : (hundredths[b - 1] + hundredths[b]) / 200;
        const int hi = b == bands - 1 ? hundredths[b] / 100 : (hundredths[b] + hundredths[b + 1]) / 200;
        const int q = std::min(kQuietDb[std::clamp(lo, 0, 24)], kQuietDb[std::clamp(hi, 0, 24)]);
        // The lower quiet level is turned from dB into energy and multiplied by the band's width
        // in lines, so wider bands get a larger floor.
        l.quiet[b] = static_cast<float>(std::pow(10.0, (q - 70) / 10.0) * 16887.8 * (l.edge[b + 1] - l.edge[b]));
    }
}

// Returns 1 for an unknown rate, a channel count other than 1 or 2, or a bandwidth not above zero
// (NaN included through the negated test), else 0.
int CL3Analysis::Create(int sampleRate, int bitRate, int channels, float bandwidth, bool intensityOff) {
    const int row = RateRow(sampleRate);
    if (row < 0 || channels < 1 || channels > 2 || !(bandwidth > 0.0f)) return 1;
    Tables();
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_midSideAllowed = channels == 2 && bitRate < 160000;
    m_intensityAllowed = channels == 2 && bitRate <= 96000 && !intensityOff;
    m_frameIntensity = false;
    m_mpeg1 = sampleRate >= 32000;
    // Previous intensity positions start at the centre, equal weights in both channels, so early
    // searches leave it step by step.
    const int centre = m_mpeg1 ? 3 : 0;
    std::fill(std::begin(m_isPrevLong), std::end(m_isPrevLong), centre);
    for (auto& window : m_isPrevShort) std::fill(std::begin(window), std::end(window), centre);
    BuildLayout(m_long, l3tables::kSfbLong[row], kLongBands, 576, bandwidth, 1000.0f);
    // A short window has a third of the lines and a ninth of the long energy ceiling.
    BuildLayout(m_short, l3tables::kSfbShort[row], kShortBands, 192, bandwidth, 1000.0f * 0.1111111f);
    for (Channel& c : m_ch) {
        c = Channel{};
        std::fill(std::begin(c.preEchoLong), std::end(c.preEchoLong), kNoThreshold);
        std::fill(std::begin(c.preEchoShort), std::end(c.preEchoShort), kNoThreshold);
    }
    return 0;
}

// Splits the granule into three 192-sample segments and high-passes them with a filter whose state
// spans granules. A segment is an attack when above kAttackEnergy and over four times both
// predecessors, reaching back into the previous granule; e.g. previous segments of 1e6 and a first
// segment of 5e7 qualify.
bool CL3Analysis::DetectAttack(Channel& c, const float* x) {
    float seg[3];
    for (int s = 0; s < 3; ++s) {
        double e = 1.0;  // a small offset keeps silence from dividing into attacks
        for (int i = 0; i < 192; ++i) {
            const float in = x[s * 192 + i];
            c.hpY = 0.7548f * (in - c.hpX) + 0.5095f * c.hpY;
            c.hpX = in;
            e += static_cast<double>(c.hpY) * c.hpY;
        }
        seg[s] = static_cast<float>(e);
    }
    const float all[6] = {c.segPrev[0], c.segPrev[1], c.segPrev[2], seg[0], seg[1], seg[2]};
    bool direct = false;
    for (int k = 3; k < 6; ++k)
        if (0.25f * all[k] > all[k - 1] && 0.25f * all[k] > all[k - 2] && all[k] > kAttackEnergy) direct = true;
    bool attack = direct;
    // After a direct attack the next granule is flagged too while the burst dies away: first
    // segment four times its second, or the previous last four times this first.
    if (!direct && c.carriedAttack) {
        if ((seg[0] > kAttackEnergy && seg[0] > 4.0f * seg[1]) ||
            (c.segPrev[2] > kAttackEnergy && c.segPrev[2] > 4.0f * seg[0]))
            attack = true;
    }
    // Only direct attacks carry, so the carried flag never spans a third granule.
    c.carriedAttack = direct;
    std::copy(seg, seg + 3, c.segPrev);
    return attack;
}

// stereoFrames is read at a stride of two floats even for one channel. Each call plans the fresh
// granule from its attacks, while the granule staged by the previous call gets its final block
// type and goes through the filter bank.
void CL3Analysis::Stage(const float* stereoFrames) {
    int types[2] = {kNormal, kNormal};
    for (int ch = 0; ch < m_channels; ++ch) {
        Channel& c = m_ch[ch];
        float fresh[576];
        for (int i = 0; i < 576; ++i) fresh[i] = stereoFrames[2 * i + ch];
        const int newPlan = DetectAttack(c, fresh) ? kShort : kNormal;
        // The granule that goes to the transform next is the one staged before.
        int t = c.planned;
        // A start block must be followed by a short one, and a long granule after short ones needs
        // a stop block.
        if (c.coded == kStart) t = kShort;
        if (t == kNormal && c.coded == kShort) t = kStop;
        // If the fresh granule will be short, the one before must lead into it: normal becomes
        // start and stop becomes short.
        if (newPlan == kShort) t = (t == kNormal) ? kStart : (t == kStop ? kShort : t);
        types[ch] = t;
        c.planned = newPlan;
        // The staged samples move to the filter bank's queue.
        std::memcpy(c.subPrev, c.subCur, sizeof c.subPrev);
        FilterBank(c);
        std::memcpy(c.staged, fresh, sizeof c.staged);
    }
    // Types both channels agree on are kept; table entry 0 paired with 1 or 3 keeps the other; any
    // other mismatch gives entry 2. coded then serves Analyse and the next Stage.
    const int combined = m_channels == 2 ? kCombine[types[0]][types[1]] : types[0];
    for (int ch = 0; ch < m_channels; ++ch) m_ch[ch].coded = combined;
}

// Filters the 576 staged samples into subCur[slot][subband], 32 samples per slot over 18 slots.
// history holds the last 512 inputs, newest first, and the windowed products fold into 64 sums
// before cosine matrixing.
void CL3Analysis::FilterBank(Channel& c) {
    const Transforms& t = Tables();
    for (int slot = 0; slot < 18; ++slot) {
        std::memmove(c.history + 32, c.history, (512 - 32) * sizeof(float));
        for (int i = 0; i < 32; ++i) c.history[31 - i] = c.staged[slot * 32 + i];
        float y[64];
        for (int i = 0; i < 64; ++i) {
            float s = 0.0f;
            for (int j = 0; j < 8; ++j) s += t.window[i + 64 * j] * c.history[i + 64 * j];
            y[i] = s;
        }
        for (int k = 0; k < 32; ++k) {
            float s = 0.0f;
            for (int i = 0; i < 64; ++i) s += t.matrix[k][i] * y[i];
            // Odd subbands of odd time slots are inverted for the hybrid filter bank.
            c.subCur[slot][k] = ((k & 1) && (slot & 1)) ? -s : s;
        }
    }
}

void CL3Analysis::Transform(Channel& c, int blockType, AnalysisChannel& out) {
    const Transforms& t = Tables();
    out.blockType = blockType;
    if (blockType != kShort) {
        // kStop takes longCos row 3; other long types index longCos by their own value.
        const int ti = blockType == kStop ? 3 : blockType;
        for (int sb = 0; sb < 32; ++sb) {
            float z[36];
            for (int i = 0; i < 18; ++i) {
                z[i] = c.subPrev[i][sb];
                z[18 + i] = c.subCur[i][sb];
            }
            for (int k = 0; k < 18; ++k) {
                float s = 0.0f;
                for (int i = 0; i < 36; ++i) s += t.longCos[ti][k][i] * z[i];
                out.xr[sb * 18 + k] = s;
            }
        }
        // Alias reduction: across each of the 31 subband boundaries, the 8 lines nearest it on
        // each side pair mirror-wise and rotate by (cs, ca). Short blocks skip this.
        for (int sb = 1; sb < 32; ++sb)
            for (int i = 0; i < 8; ++i) {
                float& a = out.xr[18 * sb - 1 - i];
                float& b = out.xr[18 * sb + i];
                const float av = a, bv = b;
                a = av * t.cs[i] + bv * t.ca[i];
                b = bv * t.cs[i] - av * t.ca[i];
            }
        // Lines above the bandwidth are cleared so they add no energy to the thresholds.
        for (int i = m_long.bandwidthLine; i < 576; ++i) out.xr[i] = 0.0f;
        out.bandsInUse = m_long.inUse;
        out.recordCount = kLongBands;
        for (int b = 0; b <= kLongBands; ++b) out.recordStart[b] = m_long.edge[b];
        return;
    }
    // Short blocks: spectrum of each window by frequency, then laid out band by band.
    float win[3][192];
    for (int sb = 0; sb < 32; ++sb) {
        float z[36];
        for (int i = 0; i < 18; ++i) {
            z[i] = c.subPrev[i][sb];
            z[18 + i] = c.subCur[i][sb];
        }
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < 6; ++k) {
                float s = 0.0f;
                // Window w takes 12 samples from 6 + 6w, so the three overlap by half and cover
                // samples 6 to 29.
                for (int i = 0; i < 12; ++i) s += t.shortCos[k][i] * z[6 + 6 * w + i];
                win[w][sb * 6 + k] = s;
            }
    }
    for (int w = 0; w < 3; ++w)
        for (int i = m_short.bandwidthLine; i < 192; ++i) win[w][i] = 0.0f;
    int line = 0;
    for (int b = 0; b < kShortBands; ++b) {
        const int width = m_short.edge[b + 1] - m_short.edge[b];
        for (int w = 0; w < 3; ++w) {
            out.recordStart[b * 3 + w] = line;
            for (int j = 0; j < width; ++j) out.xr[line++] = win[w][m_short.edge[b] + j];
        }
    }
    out.recordStart[kShortRecords] = line;
    out.bandsInUse = m_short.inUse;
    out.recordCount = kShortRecords;
}

// For bands below inUse: a fraction of energy capped at the ceiling, spread up then down, peaks
// pulled down, floored at quiet, then limited by preEcho, the previous call's thresholds for this
// layout, which this call's unlimited values replace.
void CL3Analysis::BandThresholds(const Layout& l, const float* energy, float* threshold, float* preEcho, int blockType,
                                 bool resetAfter) {
    const int n = l.inUse;
    for (int b = 0; b < n; ++b) threshold[b] = std::min(energy[b] * 0.0012589254f, l.ceiling);  // 10^-2.9
    for (int b = 1; b < n; ++b) threshold[b] = std::max(threshold[b], threshold[b - 1] * l.upSlope[b]);
    for (int b = n - 2; b >= 0; --b) threshold[b] = std::max(threshold[b], threshold[b + 1] * l.downSlope[b]);
    for (int b = 1; b < n - 1; ++b) {
        const float m = std::max(threshold[b - 1], threshold[b + 1]);
        // A band above both neighbours drops to the higher neighbour, but by at most a factor of
        // 5.
        if (threshold[b] > m) threshold[b] = std::max(m, 0.2f * threshold[b]);
    }
    for (int b = 0; b < n; ++b) threshold[b] = std::max(threshold[b], l.quiet[b]);
    if (blockType == kStop)
        for (int b = 0; b < l.bands; ++b) preEcho[b] = kNoThreshold;
    for (int b = 0; b < n; ++b) {
        const float before = threshold[b];
        // A threshold may reach at most three times the previous one, keeping a quiet stretch's
        // low threshold before a loud onset, but not below a thousandth of itself; e.g. 100 after
        // 10 gives 30.
        threshold[b] = std::max(std::min(before, 3.0f * preEcho[b]), 0.001f * before);
        preEcho[b] = before;
    }
    if (resetAfter)
        for (int b = 0; b < l.bands; ++b) preEcho[b] = kNoThreshold;
    for (int b = n; b < l.bands; ++b) threshold[b] = kNoThreshold;
}

// Sums squared lines per record into energy. Short blocks run one window at a time over the short
// layout, so window w is limited by window w - 1 and window 0 by the last window of the previous
// short granule.
void CL3Analysis::Thresholds(Channel& c, AnalysisChannel& out) {
    for (int r = 0; r < out.recordCount; ++r) {
        double e = 0.0;
        for (int i = out.recordStart[r]; i < out.recordStart[r + 1]; ++i) e += static_cast<double>(out.xr[i]) * out.xr[i];
        out.energy[r] = static_cast<float>(e);
    }
    if (out.blockType != kShort) {
        for (int b = m_long.inUse; b < kLongBands; ++b) out.energy[b] = 0.0f;
        // A start block clears both memories, so the short granule after it starts unlimited; a
        // short granule clears the long memory at the end.
        BandThresholds(m_long, out.energy, out.threshold, c.preEchoLong, out.blockType, out.blockType == kStart);
        if (out.blockType == kStart) std::fill(std::begin(c.preEchoShort), std::end(c.preEchoShort), kNoThreshold);
        return;
    }
    for (int w = 0; w < 3; ++w) {
        float e[kShortBands], t[kShortBands];
        for (int b = 0; b < kShortBands; ++b) e[b] = b < m_short.inUse ? out.energy[b * 3 + w] : 0.0f;
        BandThresholds(m_short, e, t, c.preEchoShort, kShort, false);
        for (int b = 0; b < kShortBands; ++b) {
            out.energy[b * 3 + w] = e[b];
            out.threshold[b * 3 + w] = t[b];
        }
    }
    std::fill(std::begin(c.preEchoLong), std::end(c.preEchoLong), kNoThreshold);
}

// Long records are bands tested against intensityBound[0]; short record r is band r/3 of window
// r%3, e.g. record 23 is band 7 of window 2.
bool CL3Analysis::BelowBound(const AnalysisResult& r, int record) const {
    if (r.ch[0].recordCount == kLongBands) return record < r.intensityBound[0];
    return record / 3 < r.intensityBound[record % 3];
}

// Mid and side use a 1/sqrt(2) scale, so per line mid² + side² equals left² + right².
void CL3Analysis::DecideMidSide(AnalysisResult& r) {
    AnalysisChannel& L = r.ch[0];
    AnalysisChannel& R = r.ch[1];
    const int inUse = L.bandsInUse;
    const int records = L.recordCount == kLongBands ? inUse : inUse * 3;
    double mid[kShortRecords], side[kShortRecords];
    for (int k = 0; k < records; ++k) {
        double em = 0.0, es = 0.0;
        for (int i = L.recordStart[k]; i < L.recordStart[k + 1]; ++i) {
            const double m = (L.xr[i] + R.xr[i]) * 0.70710677, s = (L.xr[i] - R.xr[i]) * 0.70710677;
            em += m * m;
            es += s * s;
        }
        mid[k] = em;
        side[k] = es;
    }
    if (r.midSide == false) {
        // Costs as sums of log2 terms; the product form of the same sums cannot overflow here.
        // Bands that intensity stereo takes are not coded as mid/side, so they do not vote.
        double lr = 0.0, ms = 0.0;
        for (int k = 0; k < records; ++k) {
            if (!BelowBound(r, k)) continue;
            const double tms = 1.5 * std::min(L.threshold[k], R.threshold[k]);
            // Each channel costs log2 of its energy-to-threshold ratio, nothing when under
            // threshold; energy 64 over threshold 1 costs 6. Mid and side share 1.5 times the
            // lower channel threshold.
            lr += std::log2(std::max(1.0, L.energy[k] / static_cast<double>(L.threshold[k]))) +
                  std::log2(std::max(1.0, R.energy[k] / static_cast<double>(R.threshold[k])));
            ms += std::log2(std::max(1.0, mid[k] / tms)) + std::log2(std::max(1.0, side[k] / tms));
        }
        // Ties and NaN costs keep left/right.
        if (!(lr > ms)) return;
        r.midSide = true;
    }
    auto convert = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const float l = L.xr[i], rr = R.xr[i];
            L.xr[i] = (l + rr) * 0.70710677f;
            R.xr[i] = (l - rr) * 0.70710677f;
        }
    };
    // Without intensity every line is rotated; with it only records below the bound, leaving the
    // rest for ApplyIntensity.
    if (!r.intensity) {
        convert(0, kLines);
    } else {
        for (int k = 0; k < records; ++k)
            if (BelowBound(r, k)) convert(L.recordStart[k], L.recordStart[k + 1]);
    }
    // Records below the bound now carry mid/side energies and the shared threshold in place of
    // left/right values.
    for (int k = 0; k < records; ++k) {
        if (!BelowBound(r, k)) continue;
        const float tms = 1.5f * std::min(L.threshold[k], R.threshold[k]);
        L.threshold[k] = R.threshold[k] = tms;
        L.energy[k] = static_cast<float>(mid[k]);
        R.energy[k] = static_cast<float>(side[k]);
    }
}

// previous holds each band's last position before the MPEG-2 cap, so positions move gradually
// across granules.
void CL3Analysis::SearchWindow(AnalysisResult& r, int window, int* previous) {
    const AnalysisChannel& L = r.ch[0];
    const AnalysisChannel& R = r.ch[1];
    const bool isLong = L.recordCount == kLongBands;
    const int inUse = L.bandsInUse;
    const int lastBand = (isLong ? kLongBands : kShortBands) - 1;
    auto record = [&](int b) { return isLong ? b : b * 3 + window; };
    r.intensityBound[window] = inUse;
    // With seven bands or fewer in use, the bound stays at inUse and no band goes to intensity.
    if (inUse <= kFirstIntensityBand) return;
    const int count = m_mpeg1 ? kMpeg1Positions : kMpeg2Positions;
    for (int b = kFirstIntensityBand; b < inUse; ++b) {
        const int k = record(b);
        double cross = 0.0;
        for (int i = L.recordStart[k]; i < L.recordStart[k + 1]; ++i) cross += static_cast<double>(L.xr[i]) * R.xr[i];
        const double eL = L.energy[k], eR = R.energy[k];
        int pos;
        if (b == lastBand) {
            // The top band has no scale factor of its own: it rides on the band below.
            pos = r.intensityPos[record(b - 1)];
        } else {
            // A band with nothing to hear in either channel heads for position 0,
            // the one whose scale factor costs least.
            const bool silent = !(eL > L.threshold[k]) && !(eR > R.threshold[k]);
            int best = 0;
            double bestError = 0.0;
            for (int p = 0; p < (silent ? 0 : count); ++p) {
                float lw, rw;
                Weights(m_mpeg1, p, &lw, &rw);
                // Error is the energy of rw·L - lw·R, what a single signal weighted (lw, rw)
                // cannot represent; a band with R equal to L has error 0 at equal weights.
                const double error = static_cast<double>(rw) * rw * eL + static_cast<double>(lw) * lw * eR -
                                     2.0 * lw * rw * cross;
                if (p == 0 || error < bestError) {
                    best = p;
                    bestError = error;
                }
            }
            if (m_mpeg1) {
                // E.g. previous 3 and best 6 give 4.
                pos = std::clamp(best, previous[b] - 1, previous[b] + 1);
            } else {
                const int was = Fold(previous[b]);
                // Folded, lean and strength are ordered; e.g. previous 0 and best 29 (folded -15)
                // give folded -4, position 7.
                pos = Unfold(std::clamp(Fold(best), was - 4, was + 4));
            }
            previous[b] = pos;
            if (!m_mpeg1) pos = Sent(pos);
        }
        float lw, rw;
        Weights(m_mpeg1, pos, &lw, &rw);
        r.intensityPos[k] = pos;
        m_isLeft[k] = lw;
        m_isRight[k] = rw;
        m_isCross[k] = static_cast<float>(2.0 * lw * rw * cross);
    }
    // Scans down from the top and stops at the first band whose error, weighted by one channel's
    // gain and kIntensityMargin, exceeds the other's threshold; bands above go to intensity. If
    // none fails, all from kFirstIntensityBand do.
    int bound = kFirstIntensityBand;
    for (int b = inUse - 1; b >= kFirstIntensityBand; --b) {
        const int k = record(b);
        const float error = m_isRight[k] * m_isRight[k] * L.energy[k] + m_isLeft[k] * m_isLeft[k] * R.energy[k] -
                            m_isCross[k];
        if (kIntensityMargin * m_isLeft[k] * error > R.threshold[k] ||
            kIntensityMargin * m_isRight[k] * error > L.threshold[k]) {
            bound = b + 1;
            break;
        }
    }
    r.intensityBound[window] = bound;
}

// Long blocks copy their single bound to all three windows so BelowBound and Analyse read one
// value.
void CL3Analysis::SearchIntensity(AnalysisResult& r) {
    if (r.ch[0].recordCount == kLongBands) {
        SearchWindow(r, 0, m_isPrevLong);
        r.intensityBound[1] = r.intensityBound[2] = r.intensityBound[0];
        return;
    }
    for (int w = 0; w < 3; ++w) SearchWindow(r, w, m_isPrevShort[w]);
}

// Folds each record above the bound into left as root·(lw·L + rw·R) and zeros right. For MPEG-1
// lw² + rw² = 1, so root = lw + rw; position 3 gives L + R.
void CL3Analysis::ApplyIntensity(AnalysisResult& r) {
    AnalysisChannel& L = r.ch[0];
    AnalysisChannel& R = r.ch[1];
    const int records = L.recordCount == kLongBands ? L.bandsInUse : L.bandsInUse * 3;
    for (int k = 0; k < records; ++k) {
        if (BelowBound(r, k)) continue;
        const float lw = m_isLeft[k], rw = m_isRight[k];
        const float w = m_mpeg1 ? 1.0f + 2.0f * lw * rw : std::max(lw * lw, rw * rw);
        const float root = std::sqrt(w);
        for (int i = L.recordStart[k]; i < L.recordStart[k + 1]; ++i) {
            L.xr[i] = root * (lw * L.xr[i] + rw * R.xr[i]);
            R.xr[i] = 0.0f;
        }
        // w·|lw·L + rw·R|², the new left energy, from band energies and the stored cross term.
        const float combined = w * (lw * lw * L.energy[k] + rw * rw * R.energy[k] + m_isCross[k]);
        // The new threshold keeps the larger energy-to-threshold ratio; both energies zero gives
        // 1.
        const float ratio = std::max(L.energy[k] / L.threshold[k], R.energy[k] / R.threshold[k]);
        L.threshold[k] = ratio > 0.0f ? combined / ratio : 1.0f;
        L.energy[k] = combined;
        R.energy[k] = 0.0f;
    }
}

// granuleIndex 0 starts a frame whose stereo choices later granules reuse. Intensity is searched
// on left/right spectra, mid/side then rotates records below the bound, and intensity applies last
// above it.
void CL3Analysis::Analyse(int granuleIndex, AnalysisResult* result) {
    result->channels = m_channels;
    for (int ch = 0; ch < m_channels; ++ch) {
        Transform(m_ch[ch], m_ch[ch].coded, result->ch[ch]);
        Thresholds(m_ch[ch], result->ch[ch]);
    }
    const int inUse = result->ch[0].bandsInUse;
    std::fill(std::begin(result->intensityBound), std::end(result->intensityBound), inUse);
    std::fill(std::begin(result->intensityPos), std::end(result->intensityPos), 0);
    if (granuleIndex == 0) m_frameIntensity = false;
    // Later granules search only if the first found a bound below inUse in some window.
    if (m_channels == 2 && m_intensityAllowed && (granuleIndex == 0 || m_frameIntensity)) {
        SearchIntensity(*result);
        if (granuleIndex == 0)
            for (int bound : result->intensityBound) m_frameIntensity = m_frameIntensity || bound < inUse;
        // Otherwise bounds return to inUse so every record stays per-channel.
        if (!m_frameIntensity) std::fill(std::begin(result->intensityBound), std::end(result->intensityBound), inUse);
    }
    result->intensity = m_frameIntensity;
    if (granuleIndex == 0) {
        m_frameMidSide = false;
        result->midSide = false;
        // Only the first granule votes; later ones arrive with midSide already true, so
        // DecideMidSide rotates without voting.
        if (m_channels == 2 && m_midSideAllowed && result->ch[0].blockType == result->ch[1].blockType)
            DecideMidSide(*result);
        m_frameMidSide = result->midSide;
    } else {
        result->midSide = m_frameMidSide;
        if (m_frameMidSide) DecideMidSide(*result);
    }
    if (result->intensity) ApplyIntensity(*result);
}

}  // namespace l3
