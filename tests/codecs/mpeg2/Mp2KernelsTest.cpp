/*
 * Checks the Layer II kernel sets. Each vector path this processor runs must give the scalar set's
 * exact bits for the analysis window, the analysis matrix and the float-to-16-bit sample
 * conversion. The conversion must also round half to even, clamp to the 16-bit range and turn NaN
 * into 0, whatever rounding mode the processor is in. Each path's set comes from Mp2Kernels and is
 * called side by side with the scalar set on the same inputs.
 */
#include "codecs/mpeg2/Mp2Kernels.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/codecs/simd/RunnableVectorPaths.h"
#include "support/FloatPatterns.h"

namespace {

// Every rounding and limiting case, then ordinary values; n is odd so the
// tail after the last whole vector is converted too.
std::vector<float> Samples(uint32_t seed, int n) {
    // 28 fixed values cover ties, both clamp edges, infinities, NaN, signed zero and 2^24 - 1; the
    // pattern values scaled by 70000 push many samples outside the 16-bit range.
    std::vector<float> v = {0.5f,      1.5f,     2.5f,     -0.5f,    -1.5f,     -2.5f,     32766.5f,  32767.0f,
                            32767.4f,  32767.6f, 32768.0f, 40000.0f, 1e9f,      -32767.5f, -32768.0f, -32768.5f,
                            -32769.f,  -1e9f,    0.0f,     -0.0f,    0.49999f,  -0.4999f,  123.25f,   -7.75f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 16777215.0f};
    for (float x : PatternValues(n, seed)) v.push_back(x * 70000.0f);
    // With n = 1155 this keeps the 28 fixed values and the first 1127 pattern values.
    v.resize(static_cast<size_t>(n));
    return v;
}

TEST(Mp2Kernels, EveryPathThisProcessorRunsGivesTheScalarBits) {
    const SMp2Kernels& scalar = Mp2Kernels(EVectorPath::Scalar);
    const std::vector<EVectorPath> paths = RunnableVectorPaths();
#if defined(__x86_64__)
    EXPECT_FALSE(paths.empty()) << "every x86-64 processor has SSE2";
#endif
    // 1155 leaves a remainder of 3 for both 4- and 8-wide vectors, so each path also runs its tail
    // code.
    constexpr int kN = 1155;
    for (EVectorPath path : paths) {
        const SMp2Kernels& k = Mp2Kernels(path);
        // A runnable path handed the scalar set would agree trivially, so the two sets must be
        // different objects.
        EXPECT_NE(&k, &scalar) << VectorPathName(path) << " runs here but fell back to the scalar set";
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(testing::Message() << VectorPathName(path) << ", seed " << seed);
            const std::vector<float> left = Samples(seed, kN);
            const std::vector<float> right = Samples(seed + 50, kN);
            const std::vector<float> c = PatternValues(512, seed + 100);
            const std::vector<float> h = PatternValues(512, seed + 200);
            std::vector<float> y0(64), y1(64);
            scalar.analysisWindow(c.data(), h.data(), y0.data());
            k.analysisWindow(c.data(), h.data(), y1.data());
            EXPECT_TRUE(SameBits(y0, y1)) << "analysis window";
            const std::vector<float> a = PatternValues(32, seed + 300);
            const std::vector<float> m = PatternValues(512, seed + 400);
            std::vector<float> o0(32), o1(32);
            scalar.analysisMatrix(a.data(), m.data(), o0.data());
            k.analysisMatrix(a.data(), m.data(), o1.data());
            EXPECT_TRUE(SameBits(o0, o1)) << "analysis matrix";
            for (const float* r : {static_cast<const float*>(nullptr), right.data()}) {
                // Both outputs start filled with 0x5A5A over 2 × kN samples, so a path that writes
                // past the samples it should, or leaves some unwritten, shows as a difference.
                std::vector<int16_t> a(2 * kN, 0x5A5A), b(2 * kN, 0x5A5A);
                scalar.pcm16(left.data(), r, a.data(), kN);
                k.pcm16(left.data(), r, b.data(), kN);
                EXPECT_EQ(a, b) << (r ? "stereo" : "mono") << " samples";
            }
        }
    }
}

TEST(Mp2Kernels, SamplesRoundHalfToEvenStopAtTheEdgesAndNanIsSilence) {
    const float in[] = {0.5f, 1.5f, -2.5f, 32767.6f, -32768.6f, 1e9f, -1e9f, 3.49f, -3.51f,
                        std::numeric_limits<float>::quiet_NaN()};
    // Ties go to even (0.5 → 0, 1.5 → 2, -2.5 → -2), others to nearest (3.49 → 3, -3.51 → -4),
    // values beyond the range stop at 32767 or -32768, and NaN gives 0.
    const int16_t want[] = {0, 2, -2, 32767, -32768, 32767, -32768, 3, -4, 0};
    // The processor's rounding mode, left changed by some library, must not matter.
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (EVectorPath path : {EVectorPath::Scalar, BestVectorPath()}) {
            std::vector<float> left(16, 0.0f);
            std::copy(std::begin(in), std::end(in), left.begin());
            std::vector<int16_t> out(16, 99);
            Mp2Kernels(path).pcm16(left.data(), nullptr, out.data(), 16);
            for (size_t i = 0; i < std::size(want); ++i)
                EXPECT_EQ(out[i], want[i]) << VectorPathName(path) << " " << i << ", rounding mode " << mode;
        }
    }
    // Restores the default rounding mode so that later tests in the same process run under it.
    std::fesetround(FE_TONEAREST);
}

}  // namespace
