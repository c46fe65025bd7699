/*
 * Reports a stall once a device has awaited audio with its turn count unmoved for the whole bound.
 */
#include "audio/DeviceStallWatch.h"

#include "platform/Clock.h"

bool CDeviceStallWatch::Stalled(uint64_t turns, bool awaiting) {
    const uint32_t now = timeGetTime();
    // Any move of turns, or awaiting starting or stopping, restarts the timing; the unsigned
    // subtraction below stays right across timeGetTime wrapping.
    if (!awaiting || !m_watching || turns != m_turns) {
        m_watching = awaiting;
        m_turns = turns;
        m_sinceMs = now;
        return false;
    }
    return now - m_sinceMs >= m_lostAfterMs;
}
