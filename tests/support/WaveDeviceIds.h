#pragma once
// The number the WAVE interface gives a capture or a playback device of a
// name (a virtual device's, or ALSA's name of a PCM, which the product name
// shows after the description): the first that has it, -1 when none does.
#include <string>

#include "platform/WaveApi.h"

inline bool WaveProductNames(const std::string& product, const std::string& name) {
    if (product == name) return true;
    const std::string tail = " (" + name + ")";
    return product.size() > tail.size() && product.compare(product.size() - tail.size(), tail.size(), tail) == 0;
}

inline int WaveInId(const std::string& name) {
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPSA caps;
        if (waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR && WaveProductNames(caps.szPname, name))
            return static_cast<int>(i);
    }
    return -1;
}

inline int WaveOutId(const std::string& name) {
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPSA caps;
        if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR && WaveProductNames(caps.szPname, name))
            return static_cast<int>(i);
    }
    return -1;
}
