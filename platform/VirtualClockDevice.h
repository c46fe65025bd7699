#pragma once
// A virtual device's own thread: it runs whole periods as its clock - the
// simulated one of VirtualWaveAdvanceMs, or the real one - makes them due,
// and on the simulated clock reports each time it is done up to.
// Internal to platform/.
//
// Threads: StartClock and StopClock on the device's owner; the period
// callbacks on the device thread, which StopClock joins.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/SimulatedDevices.h"

class CVirtualClockDevice : public CSimulatedDevice {
public:
    void Wake() override;

protected:
    // Starts the thread with no frames run; simulated: on the simulated clock.
    void StartClock(bool simulated);
    // Stops and joins the thread; nothing when none runs.
    void StopClock();
    bool ClockRunning() const { return m_thread.joinable(); }
    // Frames run so far: the periods before the one running.
    uint64_t FramesRun() const { return m_frames; }

    // Device thread: the frames due after ms of running, the length of a
    // period and its work.
    virtual uint64_t FramesDue(double ms) const = 0;
    virtual uint64_t PeriodFrames() const = 0;
    virtual void RunClockPeriod() = 0;

private:
    void Run();
    double RealMsSinceStart() const {
        using Ms = std::chrono::duration<double, std::milli>;
        return Ms(std::chrono::steady_clock::now() - m_realStart).count();
    }

    bool m_simulated = false;
    std::thread m_thread;
    std::atomic<int> m_stop{0};
    std::atomic<uint32_t> m_event{0};
    uint64_t m_frames = 0;
    uint64_t m_startMs = 0;
    std::chrono::steady_clock::time_point m_realStart;
};
