#include "codecs/AptxLockGate.h"

bool CAptxLockGate::Pass(bool sound, int32_t periods) {
    if (!sound) {
        m_soundPeriods = 0;
        return false;
    }
    // A stretch that completes the span is still part of the confirmation.
    const bool open = IsOpen();
    m_soundPeriods = m_soundPeriods + periods < m_confirmPeriods ? m_soundPeriods + periods : m_confirmPeriods;
    return open;
}
