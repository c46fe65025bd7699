#include "codecs/mpeg2/Mp2LaneDct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/FloatPatterns.h"

namespace {

// Four and eight blocks at once, read from subband rows, give each block the
// bits of the portable one-block DCT (on a processor without AVX2, Run8 is two
// Run4). The rows are longer than the blocks and the blocks start inside them.
TEST(Mp2LaneDct, EveryLaneGivesThePortableBits) {
    const CMp2LaneDct lanes;
    const CSubbandDct one;
    constexpr int kStride = 11, kFirst = 2;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << (lanes.Wide() ? ", AVX2" : ""));
        const std::vector<float> in = PatternValues(8 * 32, seed);
        float want[8][32];
        std::memcpy(want, in.data(), sizeof want);
        for (auto& block : want) one.RunPortable(block, 32);
        std::vector<float> rows(32 * kStride, 1e30f);
        for (int b = 0; b < 8; ++b)
            for (int k = 0; k < 32; ++k) rows[static_cast<size_t>(k * kStride + kFirst + b)] = in[static_cast<size_t>(32 * b + k)];
        float four[8][32];
        lanes.Run4(rows.data(), kStride, kFirst, four);
        lanes.Run4(rows.data(), kStride, kFirst + 4, four + 4);
        EXPECT_EQ(std::memcmp(four, want, sizeof want), 0) << "four lanes";
        float eight[8][32];
        lanes.Run8(rows.data(), kStride, kFirst, eight);
        EXPECT_EQ(std::memcmp(eight, want, sizeof want), 0) << "eight lanes";
    }
}

}  // namespace
