#include "call/LateAudio.h"

#include <algorithm>

void CLateAudio::Start(int allowanceMs, uint32_t nowMs) {
    m_started = true;
    m_allowance = std::max(allowanceMs, 0);
    m_level = -1;
    m_late = 0;
    m_short = 0;
    m_smallRises = 0;
    m_quick = false;
    m_ranDry = false;
    m_start = nowMs;
    NewWindow(nowMs);
}

void CLateAudio::NewWindow(uint32_t nowMs) {
    m_least = -1;
    m_windowStart = nowMs;
}

void CLateAudio::Observe(int waitingMs, uint32_t nowMs) {
    if (!m_started || m_late > 0 || m_short > 0) return;
    waitingMs = std::max(waitingMs, 0);
    if (m_least < 0 || waitingMs < m_least) m_least = waitingMs;
    if (nowMs - m_windowStart < (m_quick ? kQuickWindowMs : kWindowMs)) return;
    // What never left the queue all through a window is no jitter.
    const uint32_t age = nowMs - m_start;
    bool quick = false;
    if (age >= kSettleMs && age < kLearntMs) {
        m_level = std::max(m_level, m_least);
    } else if (age >= kLearntMs && m_level >= 0) {
        quick = Judge(m_least - m_level);
    }
    m_quick = quick || m_late > 0;
    NewWindow(nowMs);
}

bool CLateAudio::Judge(int rise) {
    if (m_least <= m_allowance) {
        // The queue ran out: the link fell silent or too slow. Watch closely
        // for its return.
        m_ranDry = true;
        m_smallRises = 0;
        return true;
    }
    if (rise <= m_allowance) {
        m_smallRises = 0;
        if (rise < -m_allowance) {
            // The link is back with less than the call's level: the queue is
            // topped up once a whole window has shown how much it stands at.
            // (A queue that sinks while the link is slow waits till it ran out.)
            if (m_ranDry && !m_quick) m_short = -rise;
            return m_ranDry && !m_quick;
        }
        // A calm window: the level follows where the queue stands, as the
        // devices settle, so that it is where the queue stood before any
        // disturbance.
        if (!m_ranDry && !m_quick) m_level += (m_least - m_level) / kFollowShare;
        m_ranDry = false;
        return false;
    }
    if (rise > kBacklogMs || m_quick || ++m_smallRises >= kSmallRiseWindows) {
        m_late = rise;
        m_smallRises = 0;
    }
    return false;
}

void CLateAudio::Dropped(int ms, uint32_t nowMs) {
    if (m_late <= 0) return;
    m_late = std::max(m_late - std::max(ms, 0), 0);
    if (m_late == 0) NewWindow(nowMs);
}

void CLateAudio::ToppedUp(uint32_t nowMs) {
    if (m_short <= 0) return;
    m_short = 0;
    NewWindow(nowMs);
}
