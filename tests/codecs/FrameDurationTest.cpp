#include <gtest/gtest.h>

#include "codecs/FrameDuration.h"
#include "support/TestFormat.h"

// MPEG frames hold 1152 samples: 1152 / 48000 s is 24 ms, 1152 / 32000 s is 36 ms, and 1152 /
// 44100 s is 26.1, truncated to 26. PCM's 2304 bytes are 1152 two-byte samples.
TEST(FrameDurationTest, EachCodingTypeFollowsItsRule) {
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_MPEG_L2, 0, 48000, 0)), 24u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_MPEG_L2, 0, 32000, 0)), 36u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_MPEG_L3, 0, 44100, 0)), 26u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_MPEG_L1, 0, 48000, 0)), 24u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_PCM, 0, 48000, 0, 2304)), 24u);
    // The aptX values match bytes × 4000 / rate, truncated: 384 × 4000 / 15754 = 97.5 gives 97. At
    // 32000 Hz, 2147483647 bytes gives 268435455.
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_APTX, 0, 15754, 0, 384)), 97u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_APTX_ENH, 0, 31508, 0, 384)), 48u);
    // G.711 gives 24 ms even with a rate of 0.
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_G711_ALAW, 0, 8000, 0)), 24u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_G711_ULAW, 0, 0, 0)), 24u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_G722, 0, 16000, 0)), 24u);
    // Coding types 0 and 128 have no rule and give 0.
    EXPECT_EQ(GetFrameDurationMs(TestFormat(0, 0, 48000, 0)), 0u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(128, 0, 48000, 0)), 0u);
}

// A zero or negative rate, or a negative frame length, gives 0 for each coding listed.
TEST(FrameDurationTest, ZeroNegativeAndHugeValuesNeverFault) {
    for (int coding :
         {CODING_PCM, CODING_MPEG_L1, CODING_MPEG_L2, CODING_MPEG_L3, CODING_APTX, CODING_APTX_ENH}) {
        EXPECT_EQ(GetFrameDurationMs(TestFormat(coding, 0, 0, 0, 384)), 0u) << coding;
        EXPECT_EQ(GetFrameDurationMs(TestFormat(coding, 0, -1, 0, 384)), 0u) << coding;
    }
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_PCM, 0, 48000, 0, -4)), 0u);
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_APTX, 0, 15754, 0, -384)), 0u);
    // 2^31 - 1 frame bytes: the product needs more than 32 bits.
    EXPECT_EQ(GetFrameDurationMs(TestFormat(CODING_APTX, 0, 32000, 0, 2147483647)), 268435455u);
}
