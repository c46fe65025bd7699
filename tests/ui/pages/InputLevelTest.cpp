// The input slider over a virtual WAVE device's mixer and over an
// endpoint's master volume: its range, position and ticks, and disabled
// where the level cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "audio/MixerControl.h"
#include "platform/VirtualMixer.h"
#include "platform/VirtualWave.h"
#include "platform/WaveApi.h"
#include "support/WaveDeviceIds.h"
#include "ui/pages/InputLevel.h"

namespace {

TEST(InputLevelTest, MixerLineGivesItsRangeAndValueElseTheSliderIsDisabled) {
    VirtualWaveConfig c;
    c.name = "Slider Desk";
    // Each ASSERT here expects the virtual device and mixer calls to return 1; the checks below
    // rely on that device being present.
    ASSERT_EQ(VirtualWaveAdd(c), 1);
    CMixerControl mixer;
    ASSERT_EQ(mixer.Open(WaveInId("Slider Desk"), 1, nullptr), 1);
    int mic = -1, recording = -1;
    char name[40];
    // mic gets a line that has a volume control; recording gets a line with only a selector, which
    // is used below as the line without a level.
    ASSERT_EQ(mixer.GetLineInfo(1, &mic, name, kMixerVolume), 1);
    ASSERT_EQ(mixer.GetLineInfo(0, &recording, name, kMixerSelector), 1);
    // Sets the Mic level in the virtual mixer, so the slider is expected to read back exactly this
    // value as its position.
    ASSERT_EQ(VirtualMixerChange("Slider Desk", 1, "Mic", 1, 26214), 1);

    const InputSlider s = InputSliderOfMixer(&mixer, mic);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.minimum, 0);
    EXPECT_EQ(s.maximum, 65535);
    EXPECT_EQ(s.position, 26214);
    // The expected ticks are a tenth of each range, rounded down: 65535 / 10 gives 6553 here, and
    // 100 / 10 gives 10 in the endpoint test.
    EXPECT_EQ(s.tick, 6553);

    for (const auto& [what, slider] : {std::pair{"no mixer", InputSliderOfMixer(nullptr, mic)},
                                       std::pair{"no line", InputSliderOfMixer(&mixer, -1)},
                                       std::pair{"a line without a level", InputSliderOfMixer(&mixer, recording)}}) {
        SCOPED_TRACE(what);
        // All three causes expect the same fixed minimum, maximum and position.
        EXPECT_FALSE(slider.enabled);
        EXPECT_EQ(slider.minimum, 0);
        EXPECT_EQ(slider.maximum, 1);
        EXPECT_EQ(slider.position, 2);
    }
    mixer.Close();
    // Removes the virtual device so that it cannot show up in other tests.
    EXPECT_EQ(VirtualWaveClear(), 1);
}

TEST(InputLevelTest, EndpointVolumeRunsFromNoneToAHundred) {
    const InputSlider s = InputSliderOfEndpoint(0.42f);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.minimum, 0);
    EXPECT_EQ(s.maximum, 100);
    EXPECT_EQ(s.position, 42);
    EXPECT_EQ(s.tick, 10);
    // Checks the top of the range: a full-scale volume of 1.0 lands exactly on the maximum.
    EXPECT_EQ(InputSliderOfEndpoint(1.0f).position, 100);
}

}  // namespace
