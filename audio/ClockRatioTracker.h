#pragma once
// Tracks how far a device's clock runs from the one that feeds it, from the
// level of what waits to be played, and gives the playback ratio that holds
// that level. The level settled after the start becomes the target. The mean
// level of every four seconds (bursts of whole frames and server periods
// average out) moves the ratio only when it leaves a band around the target;
// from then on a proportional and an integral part hold it at the target.
// The band is sized by the level's own swing, so a server that takes 100 ms
// at a time gets a wider one than one that takes 5 ms. A clock difference
// moves the level steadily and slowly; a move from one window to the next
// faster than any clock drifts (a server that stalled and refilled, a
// backlog that arrives) is a new delay, not a clock, and moves the target
// with it, with what the windows each side of it saw of it; among the
// windows that set the target, it starts the target afresh. With matching
// clocks the level stays in the band and the ratio stays exactly 1; with
// clocks apart the integral settles at their difference.
//
// One owner thread; no allocation.
#include <cstdint>

class CClockRatioTracker {
public:
    static constexpr int kRate = 48000;
    static constexpr int64_t kSettleFrames = 4 * kRate;  // after the start, before the level counts
    static constexpr int kTargetWindows = 2;             // whose mean is the target
    static constexpr int64_t kWindowFrames = 4 * kRate;  // one mean per four seconds
    // Crystal clocks stay well inside this; a queue that swings wider must
    // not bend the pitch further.
    static constexpr double kMaxPpm = 1000;
    // A clock kMaxPpm off moves the level 192 frames in a window: a level
    // that moves twice as far from one window to the next is a new delay
    // (a server that stalled and refilled, a backlog that arrives), no clock.
    static constexpr double kJumpFrames = 2 * kMaxPpm * 1e-6 * kWindowFrames;

    // bandFrames: how far the mean level may wander from the target before
    // anything is corrected.
    explicit CClockRatioTracker(int bandFrames = 240)
        : m_minBand(bandFrames), m_band(bandFrames), m_bandBefore(bandFrames) {}

    void Reset();
    // After each hand-over: the frames just queued and the level then.
    void Note(int frames, int queuedFrames);
    // Output frames per input frame.
    double Ratio() const { return m_ratio; }
    double CorrectionPpm() const { return m_correction; }
    // The ratio is bent as far as it may go.
    bool Saturated() const { return m_correction >= kMaxPpm || m_correction <= -kMaxPpm; }
    bool HasTarget() const { return m_targetKnown; }
    double TargetFrames() const { return m_target; }
    double BandFrames() const { return m_band; }

private:
    int m_minBand;
    double m_band = 0;
    int m_windowLow = 0, m_windowHigh = 0;  // the level's extremes in the window
    int64_t m_seen = 0;                     // frames since Reset
    int64_t m_windowFrames = 0;
    double m_windowSum = 0;    // level x frames over the window
    double m_lastMean = 0;     // of the window before
    bool m_afterJump = false;  // the window before was a jump
    double m_moveBefore = 0;   // of the window before's mean, when the target kept it
    double m_bandBefore = 0;   // the band before the window before widened it
    bool m_targetKnown = false;
    bool m_apart = false;  // the level has left the band: the clocks differ
    int m_firstMeans = 0;  // windows in the target so far
    int m_lastSide = 0;    // where the last window's mean lay: above the band 1, below -1
    double m_target = 0;
    double m_integral = 0;    // ppm
    double m_correction = 0;  // ppm
    double m_ratio = 1.0;
};
