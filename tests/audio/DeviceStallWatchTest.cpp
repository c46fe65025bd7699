// A device that stops answering is told from one that stalls now and then:
// on the simulated clock, a loaded machine's stalls and a server's pause of
// a second never count as lost, a device silent for the whole bound does,
// a capture source handing its audio over in 2 s pieces is not lost, and a
// device that need not answer (paused, or an output with nothing queued) is
// never watched.
#include <gtest/gtest.h>

#include "audio/DeviceStallWatch.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kBound = CDeviceStallWatch::kPlaybackLostAfterMs;

struct DeviceStallWatchTest : ::testing::Test {
    CSimClock m_clock{1000};
    CDeviceStallWatch m_watch{kBound};
    uint64_t m_turns = 0;

    // The worker looks every `stepMs` for `ms`; the device moves every
    // `periodMs` (0: never). True when the watch called it stalled.
    bool Run(uint32_t ms, uint32_t stepMs, uint32_t periodMs, bool awaiting = true) {
        bool stalled = false;
        for (uint32_t t = 0; t < ms; t += stepMs) {
            if (periodMs != 0 && t % periodMs == 0) ++m_turns;
            stalled = m_watch.Stalled(m_turns, awaiting) || stalled;
            m_clock.AdvanceMs(stepMs);
        }
        return stalled;
    }
};

TEST_F(DeviceStallWatchTest, StallsAMachineOrAServerRidesOutAreNotALoss) {
    for (uint32_t stall : {100u, 300u, 1000u, kBound - 10}) {
        EXPECT_FALSE(Run(500, 5, 10)) << stall;
        EXPECT_FALSE(Run(stall, 5, 0)) << "a stall of " << stall << " ms";
    }
    EXPECT_FALSE(Run(500, 5, 10));
}

TEST_F(DeviceStallWatchTest, ADeviceSilentForTheBoundIsLostAtTheBound) {
    EXPECT_FALSE(Run(500, 5, 10));
    EXPECT_FALSE(Run(kBound - 10, 5, 0));
    EXPECT_TRUE(Run(20, 5, 0));
}

TEST_F(DeviceStallWatchTest, CaptureRidesOutASourceOfTwoSecondPiecesButNotItsSilence) {
    CDeviceStallWatch capture(CDeviceStallWatch::kCaptureLostAfterMs);
    uint64_t turns = 0;
    auto silentFor = [&](uint32_t ms) {
        bool stalled = false;
        for (uint32_t t = 0; t < ms; t += 5) {
            stalled = capture.Stalled(turns, true) || stalled;
            m_clock.AdvanceMs(5);
        }
        return stalled;
    };
    // The first piece late on a loaded machine, the rest every 2 s.
    for (uint32_t gap : {2400u, 2000u, 2000u, 2300u, 2000u}) {
        EXPECT_FALSE(silentFor(gap)) << "a piece after " << gap << " ms";
        ++turns;
    }
    EXPECT_FALSE(silentFor(CDeviceStallWatch::kCaptureLostAfterMs - 10));
    EXPECT_TRUE(silentFor(20));
}

TEST_F(DeviceStallWatchTest, ADeviceThatNeedNotAnswerIsNotWatched) {
    EXPECT_FALSE(Run(3 * kBound, 5, 0, false));
    // Awaited again: the bound runs from then on.
    EXPECT_FALSE(Run(kBound - 10, 5, 0));
    EXPECT_TRUE(Run(20, 5, 0));
}

TEST_F(DeviceStallWatchTest, ARestartForgetsWhatCameBefore) {
    EXPECT_FALSE(Run(kBound - 10, 5, 0));
    m_watch.Restart();  // the next call's device, the count where it was
    EXPECT_FALSE(Run(kBound - 10, 5, 0));
    EXPECT_TRUE(Run(20, 5, 0));
}

}  // namespace
