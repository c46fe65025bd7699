#pragma once
#include <atomic>
#include <string>

// The mixer of a virtual WAVE device (VirtualWave.h). Input: a recording
// destination whose selector chooses "Mic" or "Line", each a source with a
// volume (0 to 65535) and a mute. Output: a "Master" destination with volume
// and mute. Values live as long as the process, per device and direction.
// What a device captures passes the selected recording line's volume as a
// sound card's would: unchanged at the line's first value (49152), silent
// when the line is muted.
//
// Tests change a value as another program would; open mixers with a window
// hear of it. Returns 1 when the device, line and control exist.
int VirtualMixerChange(const char* device, int input, const char* line, int volumeNotMute, long value);

// The gain the recording line of a device puts on its capture, for the
// device's I/O thread: read without a lock, valid as long as the process.
const std::atomic<float>& VirtualCaptureGain(const std::string& device);
