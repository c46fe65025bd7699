#pragma once
// Whether an apt-X decoder's sound may be played. An engine can lock on a
// stream it cannot decode (one a line has slipped by bits, where a sync
// pattern still turns up at a fixed place) and then decodes noise or a
// garbled tone; a lock also lags behind a slip by up to a sync cycle. The
// sound is held back until the lock has looked sound for a confirmation span,
// and held back again when a sync check says the words have moved (a single
// bit error, which the engines ride through, is no such doubt). Worker
// thread only.
#include <cstdint>

class CAptxLockGate {
public:
    explicit CAptxLockGate(int32_t confirmPeriods) : m_confirmPeriods(confirmPeriods) {}

    void Reset() { m_soundPeriods = 0; }
    // After each decoded stretch of `periods` sample periods: whether the lock
    // looked sound over it. Returns whether the stretch may be played.
    bool Pass(bool sound, int32_t periods);
    bool IsOpen() const { return m_soundPeriods >= m_confirmPeriods; }

private:
    int32_t m_confirmPeriods;
    int32_t m_soundPeriods = 0;  // since the last doubt, up to the span
};
