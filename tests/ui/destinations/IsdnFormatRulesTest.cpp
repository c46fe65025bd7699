/*
 * Checks the ISDN format rules. ApplyIsdnChoice applies one dialog choice to an AudioFormat, then
 * ApplyIsdnRules brings the rest of the format into line and returns which controls are enabled.
 * The After helper always runs the two in that order on a copy, so tests can chain choices. The
 * channel count shows in the bit rate: 64000 for one channel and 128000 for two, and a rate that
 * is neither becomes two channels.
 */
#include "ui/destinations/IsdnFormatRules.h"

#include <gtest/gtest.h>

#include "common/Codes.h"
#include "support/TestFormat.h"

namespace {

// The apt-X option word is cleared so a test can see an apt-X choice setting it.
AudioFormat Format(int coding, int bitRate, int sampleRate, int mode) {
    AudioFormat f = TestFormat(coding, bitRate, sampleRate, mode);
    f.aptxOption = 0;
    return f;
}

// Takes the format by value, so the caller's copy is untouched and results can be chained.
AudioFormat After(AudioFormat f, IsdnChoice choice, bool twoChannelG722 = false) {
    ApplyIsdnChoice(f, choice);
    ApplyIsdnRules(f, twoChannelG722);
    return f;
}

void ExpectFormat(const AudioFormat& f, int coding, int bitRate, int sampleRate, int mode) {
    EXPECT_EQ(f.codingType, coding);
    EXPECT_EQ(f.bitRate, bitRate);
    EXPECT_EQ(f.sampleRate, sampleRate);
    EXPECT_EQ(f.deviceMode, mode);
}

TEST(IsdnFormatRulesTest, G711ForcesTelephoneFormat) {
    // G.711 forces A-law, 64000, 8000 Hz and mode 10, whatever the starting format.
    const AudioFormat f = After(Format(CODING_MPEG_L2, 128000, 48000, 21), IsdnChoice::G711);
    ExpectFormat(f, CODING_G711_ALAW, 64000, 8000, 10);
}

TEST(IsdnFormatRulesTest, TwoChannelsTurnG722IntoLayer2UnlessAllowed) {
    // Starting from coding 0 with no sample rate, G.722 fills in 16000 Hz and mode 10.
    const AudioFormat g722 = After(Format(0, 64000, 0, 0), IsdnChoice::G722);
    ExpectFormat(g722, CODING_G722, 64000, 16000, 10);
    // Without the two-channel G.722 flag, two channels turn G.722 into Layer II at 128000. With
    // the flag, it stays mono G.722.
    AudioFormat two = After(g722, IsdnChoice::TwoChannels);
    EXPECT_EQ(two.codingType, CODING_MPEG_L2);
    EXPECT_EQ(two.bitRate, 128000);
    two = After(g722, IsdnChoice::TwoChannels, true);
    EXPECT_EQ(two.codingType, CODING_G722);
    EXPECT_EQ(two.deviceMode, DEVICEMODE_MONO);
}

TEST(IsdnFormatRulesTest, AptxGrid) {
    // One channel: apt-X 16000 Hz mono, enhanced 15754 Hz mono.
    ExpectFormat(After(Format(CODING_MPEG_L2, 64000, 48000, 21), IsdnChoice::Aptx), CODING_APTX, 64000, 16000, 10);
    ExpectFormat(After(Format(CODING_MPEG_L2, 64000, 48000, 21), IsdnChoice::AptxEnhanced), CODING_APTX_ENH, 64000,
                 15754, 10);
    // Two channels: 31508 Hz mono or 15754 Hz stereo.
    for (IsdnChoice c : {IsdnChoice::Aptx, IsdnChoice::AptxEnhanced}) {
        const int coding = c == IsdnChoice::Aptx ? CODING_APTX : CODING_APTX_ENH;
        ExpectFormat(After(Format(CODING_MPEG_L2, 128000, 48000, 10), c), coding, 128000, 31508, 10);
        ExpectFormat(After(Format(CODING_MPEG_L2, 128000, 48000, 22), c), coding, 128000, 15754, 20);
    }
    // An apt-X entry switched to two channels: 48000 first, then the grid.
    AudioFormat f = After(After(Format(CODING_MPEG_L2, 64000, 48000, 10), IsdnChoice::Aptx), IsdnChoice::TwoChannels);
    ExpectFormat(f, CODING_APTX, 128000, 31508, 10);
    f = After(f, IsdnChoice::Stereo);
    ExpectFormat(f, CODING_APTX, 128000, 15754, 20);
    // One channel brings apt-X back to 16000 Hz mono at 64000.
    f = After(f, IsdnChoice::OneChannel);
    ExpectFormat(f, CODING_APTX, 64000, 16000, 10);
    // The option word stays set after a later change of codec.
    EXPECT_EQ(f.aptxOption, 1);
    EXPECT_EQ(After(f, IsdnChoice::Layer2).aptxOption, 1);
}

TEST(IsdnFormatRulesTest, EnabledChoicesPerChannelsAndCoding) {
    AudioFormat f = Format(CODING_MPEG_L3, 64000, 32000, 21);
    IsdnEnabled on = ApplyIsdnRules(f, false);
    EXPECT_TRUE(on.g711 && on.g722 && on.sampleRates && on.stereo && on.jointStereo && on.dualMono);
    EXPECT_FALSE(on.number2);
    // A bit rate of 0 is normalized to 128000. Two channels then disable G.711 and G.722 and
    // enable the second number.
    f.bitRate = 0;  // neither rate: two channels
    on = ApplyIsdnRules(f, false);
    EXPECT_EQ(f.bitRate, 128000);
    EXPECT_FALSE(on.g711 || on.g722);
    EXPECT_TRUE(on.number2);
    f = Format(CODING_G722, 64000, 16000, 10);
    on = ApplyIsdnRules(f, false);
    EXPECT_FALSE(on.sampleRates || on.stereo || on.jointStereo || on.dualMono);
    // Two-channel apt-X at 15754 stereo enables only the stereo choice.
    f = Format(CODING_APTX, 128000, 15754, 20);
    on = ApplyIsdnRules(f, false);
    EXPECT_TRUE(on.stereo);
    EXPECT_FALSE(on.sampleRates || on.jointStereo || on.dualMono);
}

TEST(IsdnFormatRulesTest, MpegKeepsOnlyIsdnSampleRates) {
    // For Layer III, sample rates outside the ISDN set move to 48000.
    for (int rate : {8000, 16000, 22050, 44100}) {
        const AudioFormat f = After(Format(CODING_G722, 64000, rate, 10), IsdnChoice::Layer3);
        EXPECT_EQ(f.sampleRate, 48000) << rate;
    }
    // 24000 Hz is kept for Layer II.
    EXPECT_EQ(After(Format(CODING_G722, 64000, 24000, 10), IsdnChoice::Layer2).sampleRate, 24000);
    // Two channels keep 16000 Hz for a G.722 entry that stays G.722.
    EXPECT_EQ(After(Format(CODING_G722, 64000, 16000, 10), IsdnChoice::TwoChannels, true).sampleRate, 16000);
}

}  // namespace
