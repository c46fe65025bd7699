#pragma once
// What of a call's received audio is late. Once the call has settled, the
// audio waiting to be heard stands at the level the call's buffering set
// (the link's queue, the devices' blocks), give or take the link's jitter;
// the level follows the queue while the link is calm.
// A queue that stays above that level for a whole window - after an outage,
// or a stretch of too little bandwidth, when what the far end sent meanwhile
// arrives at once - holds audio that would only play late, for the rest of
// the call: that much is dropped, and the call is as late again as before.
// A queue that ran out (the link fell silent or too slow) and comes back
// standing below the level for a whole window makes the call that much less
// late than its buffering set: it is topped up with silence.
//
// Worker thread of the call engine only.
#include <cstdint>

class CLateAudio {
public:
    static constexpr uint32_t kWindowMs = 1500;
    // After a drop, while late audio may still be arriving, windows are short.
    static constexpr uint32_t kQuickWindowMs = 250;
    // The level is learnt from the windows between these two times of the
    // call: the highest of their shortest waits, once the start has settled.
    static constexpr uint32_t kSettleMs = 3000;
    static constexpr uint32_t kLearntMs = 10000;
    // A queue this far above the level is a backlog that arrived at once; a
    // smaller rise may be a machine that stalled for a moment, and is late
    // only once it has stood for this many windows.
    static constexpr int kBacklogMs = 50;
    static constexpr int kSmallRiseWindows = 3;
    // Each calm window moves the level this share of the way to where the
    // queue stood in it.
    static constexpr int kFollowShare = 4;

    // A decoder format starts; waits up to allowanceMs above the level are jitter.
    void Start(int allowanceMs, uint32_t nowMs);
    bool IsStarted() const { return m_started; }
    // The milliseconds of audio waiting to be heard, each pass.
    void Observe(int waitingMs, uint32_t nowMs);
    // Milliseconds to drop now; Dropped says what went.
    int LateMs() const { return m_late; }
    void Dropped(int ms, uint32_t nowMs);
    // Milliseconds of silence to queue now; ToppedUp says they were queued.
    int ShortMs() const { return m_short; }
    void ToppedUp(uint32_t nowMs);
    int LevelMs() const { return m_level; }  // -1 until learnt

private:
    void NewWindow(uint32_t nowMs);
    // Whether the next window is a short one.
    bool Judge(int rise);

    bool m_started = false;
    bool m_quick = false;
    bool m_ranDry = false;  // the queue ran out since it last stood at the level
    int m_allowance = 0;
    int m_level = -1;
    int m_late = 0;
    int m_short = 0;
    int m_smallRises = 0;  // windows in a row with a small rise
    int m_least = -1;  // the shortest wait seen in this window
    uint32_t m_start = 0;
    uint32_t m_windowStart = 0;
};
