#pragma once
// The recording lines of a WAVE input device's mixer: the source lines its
// recording destination can be set to record from (the items of its source
// selector that name a line), else, without such a selector, the source
// lines with a recording level. The destination itself is no line.
//
// Threads: the GUI thread.
#include <string>
#include <vector>

#include "ui/DeviceSource.h"

class CMixerControl;

struct RecordingSelector {
    int controlId = -1;              // -1 without a selector
    std::vector<std::string> items;  // the sources it chooses from, in order
};

RecordingSelector RecordingSelectorOf(const CMixerControl& mixer);
std::vector<MixerLineName> RecordingLines(const CMixerControl& mixer);
