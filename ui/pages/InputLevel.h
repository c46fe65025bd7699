#pragma once
// Where a page's input slider stands: over the capture endpoint's master
// volume (0 to 100), or over the level control of the input line of the
// WAVE input's mixer (the control's own range). Without either, or when the
// range or value cannot be read, the slider is disabled. GUI thread only.
class CMixerControl;

struct InputSlider {
    bool enabled = false;
    int minimum = 0, maximum = 1, position = 2;
    int tick = 0;  // one tick every this many steps
};

// `masterVolume` runs 0 to 1.
InputSlider InputSliderOfEndpoint(float masterVolume);
InputSlider InputSliderOfMixer(const CMixerControl* mixer, int lineId);
