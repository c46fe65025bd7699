/*
 * Builds the input level slider's state from either an endpoint's master volume, as 0..100, or a
 * mixer line's volume range and value. Any failure on the mixer path returns a default-constructed
 * slider.
 */
#include "ui/pages/InputLevel.h"

#include <cmath>

#include "audio/MixerControl.h"

namespace {

InputSlider Enabled(int minimum, int maximum, int position) {
    InputSlider s;
    s.enabled = true;
    s.minimum = minimum;
    s.maximum = maximum;
    s.position = position;
    // Ten ticks across the range, integer-divided: 0..100 gives 10, 0..65535 gives 6553.
    s.tick = (maximum - minimum) / 10;
    return s;
}

}  // namespace

InputSlider InputSliderOfEndpoint(float masterVolume) {
    // 0.5 becomes 50; lround rounds halves away from zero.
    return Enabled(0, 100, static_cast<int>(std::lround(masterVolume * 100.0f)));
}

InputSlider InputSliderOfMixer(const CMixerControl* mixer, int lineId) {
    if (!mixer || lineId == -1) return {};
    int minimum = 0, maximum = 0;
    if (!mixer->GetControlRange(lineId, kMixerVolume, &minimum, &maximum)) return {};
    const int value = mixer->GetValue(lineId, kMixerVolume);
    // -1 from GetValue means no value could be read.
    if (value == -1) return {};
    return Enabled(minimum, maximum, value);
}
