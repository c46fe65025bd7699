/*
 * Each vector path this processor can run is checked kernel by kernel against the scalar kernel
 * set, bit for bit: windowing, IMDCT sums, matrixing, V block, long-block overlap, alias
 * reduction, requantisation and 16-bit output. Inputs come from seeded float patterns, and output
 * buffers are pre-filled with marker values, so any entry a kernel leaves unwritten must also
 * agree. A second test checks that the scalar granule-wide matrixing equals the one-slot subband
 * DCT in every slot. A third checks the best path's rounding and limiting of 16-bit samples.
 */
#include "codecs/mp3dec/Mp3Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/SubbandDct.h"
#include "tests/codecs/simd/RunnableVectorPaths.h"
#include "support/FloatPatterns.h"

namespace {

// Samples around every rounding and limiting case: ties, the 16-bit edges and
// far beyond them, plus ordinary values.
std::vector<float> Samples(uint32_t seed) {
    // 24 fixed cases come first, then pattern values scaled by 70000 to overshoot the 16-bit
    // range; resizing to 64 keeps only the first 40 of those.
    std::vector<float> v = {0.5f,     1.5f,     2.5f,     -0.5f,     -1.5f,    -2.5f,    32766.5f, 32767.0f,
                            32767.4f, 32767.6f, 32768.0f, 40000.0f,  1e9f,     -32767.5f, -32768.0f, -32768.5f,
                            -32769.f, -1e9f,    0.0f,     -0.0f,     0.49999f, -0.4999f, 123.25f,  -7.75f};
    const std::vector<float> more = PatternValues(64, seed);
    for (float x : more) v.push_back(x * 70000.0f);
    v.resize(64);
    return v;
}

TEST(Mp3Kernels, EveryPathThisProcessorRunsGivesTheScalarBits) {
    const SMp3Kernels& scalar = Mp3Kernels(EVectorPath::Scalar);
    const std::vector<EVectorPath> paths = RunnableVectorPaths();
#if defined(__x86_64__)
    EXPECT_FALSE(paths.empty()) << "every x86-64 processor has SSE2";
#endif
    for (EVectorPath path : paths) {
        const SMp3Kernels& k = Mp3Kernels(path);
        // A path that runs here but hands back the scalar set would make every comparison below
        // pass trivially.
        EXPECT_NE(&k, &scalar) << VectorPathName(path) << " runs here but fell back to the scalar set";
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(testing::Message() << VectorPathName(path) << ", seed " << seed);
            const std::vector<float> v = PatternValues(1024, seed);
            const std::vector<float> w = PatternValues(512, seed + 100);
            float a[32];
            float b[32];
            scalar.window(v.data(), w.data(), a);
            k.window(v.data(), w.data(), b);
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "window";
            const std::vector<float> second = PatternValues(1024, seed + 50);
            float c[32];
            float b0[32];
            float b1[32];
            scalar.window(second.data(), w.data(), c);
            // The two-channel window must give, channel by channel, the same bits as two calls of
            // the one-channel window.
            k.window2(v.data(), second.data(), w.data(), b0, b1);
            EXPECT_EQ(std::memcmp(a, b0, sizeof a), 0) << "first channel of window2";
            EXPECT_EQ(std::memcmp(c, b1, sizeof c), 0) << "second channel of window2";

            const std::vector<float> in = PatternValues(18, seed + 200);
            const std::vector<float> cos = PatternValues(360, seed + 300);
            float s0[20];
            float s1[20];
            scalar.imdctSums(in.data(), cos.data(), s0);
            k.imdctSums(in.data(), cos.data(), s1);
            EXPECT_EQ(std::memcmp(s0, s1, sizeof s0), 0) << "IMDCT sums";
            const std::vector<float> in1 = PatternValues(18, seed + 250);
            float t0[20];
            float u0[20];
            float u1[20];
            scalar.imdctSums(in1.data(), cos.data(), t0);
            k.imdctSums2(in.data(), in1.data(), cos.data(), u0, u1);
            EXPECT_EQ(std::memcmp(s0, u0, sizeof s0), 0) << "first subband of the IMDCT sum pair";
            EXPECT_EQ(std::memcmp(t0, u1, sizeof t0), 0) << "second subband of the IMDCT sum pair";

            // The matrixing: all 32 subbands and the 16 of half rate; only the 18 real slots count.
            const std::vector<float> time = PatternValues(mp3kernels::kTimeFloats, seed + 400);
            for (int subbands : {32, 16}) {
                // Buffers are pre-filled with 7.0 and only the first 18 slots are compared, so
                // whatever a kernel writes to slots past 18 does not count.
                std::vector<float> x0(32 * mp3kernels::kDctSlots, 7.0f);
                std::vector<float> x1(32 * mp3kernels::kDctSlots, 7.0f);
                scalar.dct32(time.data(), subbands, x0.data());
                k.dct32(time.data(), subbands, x1.data());
                EXPECT_EQ(std::memcmp(x0.data(), x1.data(), 32 * 18 * sizeof(float)), 0) << "DCT of " << subbands;
            }
            const std::vector<float> coefficients = PatternValues(32, seed + 500);
            // The whole 1088-float V buffer is compared, including entries the kernel may leave at
            // their fill value of 3.0.
            std::vector<float> v0(1088, 3.0f);
            std::vector<float> v1(1088, 3.0f);
            scalar.block(coefficients.data(), v0.data());
            k.block(coefficients.data(), v1.data());
            EXPECT_EQ(std::memcmp(v0.data(), v1.data(), v0.size() * sizeof(float)), 0) << "V block";

            const std::vector<float> sums = PatternValues(20, seed + 600);
            const std::vector<float> window = PatternValues(36, seed + 700);
            std::vector<float> lap0 = PatternValues(18, seed + 800);
            std::vector<float> lap1 = lap0;
            float out0[18];
            float out1[18];
            scalar.long36(sums.data(), window.data(), lap0.data(), out0);
            k.long36(sums.data(), window.data(), lap1.data(), out1);
            EXPECT_EQ(std::memcmp(out0, out1, sizeof out0), 0) << "long block output";
            // long36 updates the overlap in place, so the overlap carried to the next granule must
            // match as well as the output.
            EXPECT_EQ(lap0, lap1) << "long block overlap";

            std::vector<float> xr0 = PatternValues(576, seed + 900);
            std::vector<float> xr1 = xr0;
            const std::vector<float> cs = PatternValues(8, seed + 1000);
            const std::vector<float> ca = PatternValues(8, seed + 1100);
            // Seeds 1..40 cover every boundary count from 0 to 31.
            const int boundaries = static_cast<int>(seed % 32);
            scalar.alias(xr0.data(), boundaries, cs.data(), ca.data());
            k.alias(xr1.data(), boundaries, cs.data(), ca.data());
            EXPECT_EQ(std::memcmp(xr0.data(), xr1.data(), 576 * sizeof(float)), 0) << "alias reduction, " << boundaries;

            // Requantisation: signs, zeros and magnitudes past the table's end, at every length up to a band.
            std::vector<int32_t> val(22);
            // A linear congruential generator gives values from -4500 to 4499; the low bits being
            // 0 turns about a quarter of them into zeros.
            uint32_t rng = seed;
            for (int32_t& x : val) {
                rng = rng * 1664525u + 1013904223u;
                x = static_cast<int32_t>(rng >> 16) % 9000 - 4500;
                if ((rng & 3) == 0) x = 0;
            }
            const std::vector<float> pow43 = PatternValues(4000, seed + 1200);
            std::vector<float> table = pow43;
            // Magnitudes up to 4500 lie past the last index, 3999, so the handling of values
            // beyond the table's end is compared too; entry 0 is set to 0 for the zero lines.
            table[0] = 0.0f;
            // Every count from 0 lines to the full 22, so each vector remainder length is covered.
            for (int n = 0; n <= 22; ++n) {
                std::vector<float> q0(22, 5.0f);
                std::vector<float> q1(22, 5.0f);
                scalar.requantize(val.data(), n, 0.625f, table.data(), 3999, q0.data());
                k.requantize(val.data(), n, 0.625f, table.data(), 3999, q1.data());
                EXPECT_TRUE(SameBits(q0, q1)) << "requantisation of " << n << " lines";
            }

            const std::vector<float> pcm = Samples(seed);
            // A null right channel selects mono output; in stereo the right samples are the second
            // half of the same 64-value vector.
            for (const float* right : {static_cast<const float*>(nullptr), pcm.data() + 32}) {
                uint8_t o0[128];
                uint8_t o1[128];
                // Both output buffers start with the same marker byte, so bytes a kernel does not
                // write must match as well.
                std::memset(o0, 0xA5, sizeof o0);
                std::memset(o1, 0xA5, sizeof o1);
                scalar.pcm16(pcm.data(), right, o0);
                k.pcm16(pcm.data(), right, o1);
                EXPECT_EQ(std::memcmp(o0, o1, sizeof o0), 0) << (right ? "stereo" : "mono") << " samples";
            }
        }
    }
}

// The granule-wide matrixing gives, slot by slot, the bits of the one-slot DCT
// the Layer II decoder runs.
TEST(Mp3Kernels, MatrixingOfEverySlotIsTheSubbandDct) {
    const CSubbandDct dct;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const std::vector<float> time = PatternValues(mp3kernels::kTimeFloats, seed);
        for (int subbands : {32, 16, 8}) {
            std::vector<float> x(32 * mp3kernels::kDctSlots);
            Mp3Kernels(EVectorPath::Scalar).dct32(time.data(), subbands, x.data());
            for (int t = 0; t < 18; ++t) {
                float want[32];
                // Time values are stored subband by subband, 18 slots each, so slot t of subband s
                // is at 18 * s + t; subbands past the count are fed in as zeros.
                for (int s = 0; s < 32; ++s) want[s] = s < subbands ? time[static_cast<size_t>(18 * s + t)] : 0.0f;
                dct.RunPortable(want, 32);
                // The matrixing output holds slot t as 32 consecutive floats starting at 32 * t.
                EXPECT_EQ(std::memcmp(want, x.data() + 32 * t, sizeof want), 0) << "seed " << seed << ", slot " << t;
            }
        }
    }
}

TEST(Mp3Kernels, SamplesRoundHalfToEvenAndStopAtTheSixteenBitEdges) {
    std::vector<float> left(32, 0.0f);
    std::vector<float> right(32, 0.0f);
    const float in[] = {0.5f, 1.5f, -2.5f, 32767.6f, -32768.6f, 1e9f, -1e9f, 3.49f};
    // Half-way cases round to even, 0.5 to 0, 1.5 to 2 and -2.5 to -2; anything past the 16-bit
    // range stops at 32767 or -32768.
    const int16_t wantLeft[] = {0, 2, -2, 32767, -32768, 32767, -32768, 3};
    const int16_t wantRight[] = {0, -2, 2, -32768, 32767, -32768, 32767, -3};
    for (int i = 0; i < 8; ++i) {
        left[static_cast<size_t>(i)] = in[i];
        // The right channel takes the negated inputs in reverse order, so it checks the
        // negative-side rounding and the far end of the buffer.
        right[static_cast<size_t>(31 - i)] = -in[i];
    }
    uint8_t out[128];
    Mp3Kernels(BestVectorPath()).pcm16(left.data(), right.data(), out);
    // The output is interleaved little-endian 16-bit samples: left i at sample 2i, right i at
    // sample 2i + 1.
    auto at = [&out](int i) { return static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8); };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(at(2 * i), wantLeft[i]) << "left " << i;
        EXPECT_EQ(at(2 * (31 - i) + 1), wantRight[i]) << "right " << i;
    }
}

}  // namespace
