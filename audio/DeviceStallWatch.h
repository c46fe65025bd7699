#pragma once
// Tells a sound device that has stopped answering: one that should take or
// give audio and has neither taken nor given any for its bound, as behind a
// sound server that hangs. Such a device carries nothing more, and the call
// it serves counts it as lost.
//
// The bounds sit well above the stalls of a loaded machine (100 to 300 ms)
// and a server's pause of a second, which a call rides out, and below the
// six to eight seconds after which the connection would be taken for dead
// and the network blamed. A capture source may hand its audio over in
// pieces as long as a sound server's longest latency (2 s), so capture is
// lost only after twice that.
//
// Threads: the engine's worker; time from timeGetTime (simulated in tests).
#include <cstdint>

class CDeviceStallWatch {
public:
    static constexpr uint32_t kPlaybackLostAfterMs = 2000;
    static constexpr uint32_t kCaptureLostAfterMs = 4000;

    explicit CDeviceStallWatch(uint32_t lostAfterMs) : m_lostAfterMs(lostAfterMs) {}

    // A device (re)opened: what came before says nothing about it.
    void Restart() { m_watching = false; }
    // `turns` moves whenever the device takes or gives audio; `awaiting`
    // says it should now (running, with audio queued for an output). True
    // once it has awaited, unmoved, for the bound.
    bool Stalled(uint64_t turns, bool awaiting);

private:
    uint32_t m_lostAfterMs;
    bool m_watching = false;
    uint64_t m_turns = 0;
    uint32_t m_sinceMs = 0;
};
