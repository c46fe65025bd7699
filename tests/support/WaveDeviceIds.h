#pragma once
// The number the WAVE interface gives a capture or a playback device of a
// name: the first that has it, -1 when none does.
#include <string>

#include "platform/WaveApi.h"

inline int WaveInId(const std::string& name) {
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPSA caps;
        if (waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR && caps.szPname == name)
            return static_cast<int>(i);
    }
    return -1;
}

inline int WaveOutId(const std::string& name) {
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPSA caps;
        if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR && caps.szPname == name)
            return static_cast<int>(i);
    }
    return -1;
}
