#pragma once
// Tells a sound device that has stopped answering: one that should take or
// give audio and has neither taken nor given any for kLostAfterMs, as behind
// a sound server that hangs. Such a device carries nothing more, and the
// call it serves counts it as lost.
//
// The bound sits well above the stalls of a loaded machine (100 to 300 ms)
// and a server's pause of a second, which a call rides out, and well below
// the six to eight seconds after which the connection would be taken for
// dead and the network blamed.
//
// Threads: the engine's worker; time from timeGetTime (simulated in tests).
#include <cstdint>

class CDeviceStallWatch {
public:
    static constexpr uint32_t kLostAfterMs = 2000;

    // A device (re)opened: what came before says nothing about it.
    void Restart() { m_watching = false; }
    // `turns` moves whenever the device takes or gives audio; `awaiting`
    // says it should now (running, with audio queued for an output). True
    // once it has awaited, unmoved, for the bound.
    bool Stalled(uint64_t turns, bool awaiting);

private:
    bool m_watching = false;
    uint64_t m_turns = 0;
    uint32_t m_sinceMs = 0;
};
