#pragma once
// An engine's send side carried back to its receive side, on the simulated
// device clock, over a link paced at one unit every unitMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/AudioEngine.h"
#include "platform/VirtualWave.h"

// Opens the send and the receive side with the same format.
inline void OpenBothWays(CAudioEngine& engine, const AudioFormat& f, int inputMode, int outputMode) {
    engine.SetSendFormat(&f);
    ASSERT_EQ(engine.OpenEncoder(), 1);
    int changed = 0;
    ASSERT_EQ(engine.SetReceiveFormat(&f, &changed), 1);
    EXPECT_EQ(changed, 1);
    engine.SetDeviceBuffering(inputMode, outputMode, 0);
    engine.SetOutputMute(0);
}

struct EngineLoop {
    std::vector<uint8_t> link;
    uint32_t credit = 0;
    // A link that cannot wait: a unit the receive side refuses is lost.
    bool dropRefused = false;
    int64_t carried = 0, starved = 0, refused = 0;

    // One worker pass of `ms`.
    void Pass(CAudioEngine& engine, uint32_t ms, int unit, uint32_t unitMs) {
        VirtualWaveAdvanceMs(ms);
        std::vector<uint8_t> buf(static_cast<size_t>(unit));
        for (credit += ms; credit >= unitMs; credit -= unitMs) {
            engine.EncodeCapture();
            if (engine.GetSendFill() >= unit) {
                engine.GetSendData(buf.data(), unit);
                link.insert(link.end(), buf.begin(), buf.end());
                ++carried;
            } else {
                ++starved;
            }
            if (link.size() >= static_cast<size_t>(unit)) {
                if (engine.GetReceiveSpace() >= unit && engine.PutReceiveData(link.data(), unit)) {
                    link.erase(link.begin(), link.begin() + unit);
                } else if (dropRefused) {
                    link.erase(link.begin(), link.begin() + unit);
                    ++refused;
                }
            }
            engine.ProcessPlayback();
        }
    }
};

// The first frame of interleaved stereo whose left sample reaches the tone;
// `frames` when none does.
inline size_t ToneOnset(const std::vector<int16_t>& stereo, size_t frames) {
    size_t onset = 0;
    while (onset < frames && std::abs(stereo[2 * onset]) < 2000) ++onset;
    return onset;
}

// The left channel peaks above 12000 in every 2 ms between from and to: no gap.
inline void ExpectNoGap(const std::vector<int16_t>& stereo, size_t from, size_t to) {
    for (size_t w = from; w + 96 < to; w += 96) {
        int peak = 0;
        for (size_t i = w; i < w + 96; ++i) peak = std::max(peak, std::abs(int(stereo[2 * i])));
        ASSERT_GT(peak, 12000) << "gap at frame " << w;
    }
}
