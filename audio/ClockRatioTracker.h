#pragma once
// Tracks how far a device's clock runs from the one that feeds it, from the
// level of the device's queue, and gives the playback ratio that holds that
// level: the queue the device settles at after its start becomes the target
// (below a ceiling the device names);
// the mean level of every four seconds (bursts of whole frames and server
// periods average out) moves the ratio only when it leaves a band around the
// target, by a proportional and an integral part. The band is sized by the
// level's own swing: a server that takes 100 ms at a time gets a wider one
// than one that takes 5 ms. With matching clocks the level
// stays in the band and the ratio stays exactly 1; with clocks apart the
// integral settles at their difference.
//
// One owner thread; no allocation.
#include <cstdint>
#include <climits>

class CClockRatioTracker {
public:
    static constexpr int kRate = 48000;
    static constexpr int64_t kSettleFrames = 2 * kRate;  // after the start, before the level counts
    static constexpr int64_t kWindowFrames = 4 * kRate;  // one mean per four seconds
    // Crystal clocks stay well inside this; a queue that swings wider (a
    // server that stalls and catches up) must not bend the pitch further.
    static constexpr double kMaxPpm = 1000;

    // bandFrames: how far the mean level may wander from the target before
    // anything is corrected.
    explicit CClockRatioTracker(int bandFrames = 240) : m_minBand(bandFrames), m_band(bandFrames) {}

    // highestTarget: the level the target may not exceed, in frames.
    void Reset(int highestTarget = INT32_MAX);
    // After each hand-over: the frames just queued and the queue's level then.
    void Note(int frames, int queuedFrames);
    // The queue was full and refused audio: a window that saw it says
    // nothing about the clocks (the sender is held back by the queue, and
    // the marks deal with what piled up), so it is not judged.
    void NoteFull() { m_windowFull = true; }
    // Output frames per input frame.
    double Ratio() const { return m_ratio; }
    double CorrectionPpm() const { return m_correction; }
    bool HasTarget() const { return m_targetKnown; }
    double TargetFrames() const { return m_target; }
    double BandFrames() const { return m_band; }

private:
    int m_minBand;
    int m_highestTarget = INT32_MAX;
    double m_band = 0;
    int m_windowLow = 0, m_windowHigh = 0;  // the level's extremes in the window
    bool m_windowFull = false;
    int64_t m_seen = 0;        // frames since Reset
    int64_t m_windowFrames = 0;
    double m_windowSum = 0;    // level x frames over the window
    bool m_targetKnown = false;
    double m_target = 0;
    double m_integral = 0;     // ppm
    double m_correction = 0;   // ppm
    double m_ratio = 1.0;
};
