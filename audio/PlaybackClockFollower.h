#pragma once
// The stage between a playback device's converter and its queue that holds
// the queue's level against the device's own clock: every block passes the
// resampler, at the ratio the tracker finds from the level the queue keeps
// after each hand-over. While the clocks agree the ratio stays exactly 1 and
// every frame passes unchanged; clocks apart bend the ratio smoothly, never
// by a whole frame at once. A device whose clock runs further off than the
// ratio may bend finds the tracker saturated and keeps its own marks.
//
// One owner thread (the engine's worker); no allocation after construction.
#include <algorithm>
#include <cstdint>

#include "audio/ClockRatioTracker.h"
#include "audio/DriftResampler.h"

class CPlaybackClockFollower {
public:
    static constexpr int kChannels = 2;
    // The most frames Process gives for inFrames at the highest ratio.
    static constexpr int MostFramesOut(int inFrames) { return inFrames + inFrames / 512 + 2; }
    // The input bytes (at most `most`) whose output fits `roomBytes`.
    static constexpr int BytesInFor(int roomBytes, int most) {
        return std::min(roomBytes - roomBytes / 256 - 16, most) & ~3;
    }

    // A new start: the queue's level is learnt again; following: whether
    // the level is held (a mode steered from outside or a local clip plays at
    // a ratio of 1).
    void Restart(bool following);
    // Interleaved stereo; every input frame is taken, the frames written
    // returned (room for MostFramesOut(inFrames) is enough).
    int Process(const int16_t* in, int inFrames, int16_t* out, int outFrames);
    // After a hand-over of `frames` to the device: the frames it then held.
    void NoteLevel(int frames, int queuedFrames);

    bool Following() const { return m_following; }
    // The clocks run further apart than the ratio may bend.
    bool Saturated() const { return m_following && m_tracker.Saturated(); }
    double Ratio() const { return m_resampler.GetRatio(); }
    const CClockRatioTracker& Tracker() const { return m_tracker; }

private:
    CDriftResampler m_resampler;
    CClockRatioTracker m_tracker;
    bool m_following = false;
};
