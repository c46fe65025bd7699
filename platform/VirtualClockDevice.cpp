/*
 * Drives a device thread that runs fixed periods whenever its clock makes them due. On the
 * simulated clock the thread waits on a counter that Wake bumps; on the real clock it polls every
 * millisecond. StartClock resets the frame count and start times before the thread starts.
 * StopClock unregisters, sets the stop flag and wakes the thread before joining it.
 */
#include "platform/VirtualClockDevice.h"

#include "platform/GuardedThread.h"
#include "platform/VirtualWave.h"

void CVirtualClockDevice::Wake() {
    // The counter change lets a waiting m_event.wait return; release pairs with the thread's
    // acquire load.
    m_event.fetch_add(1, std::memory_order_release);
    m_event.notify_all();
}

void CVirtualClockDevice::StartClock(bool simulated) {
    m_simulated = simulated;
    m_stop.store(0, std::memory_order_relaxed);
    m_frames = 0;
    m_startMs = VirtualWaveNowMs();
    m_realStart = std::chrono::steady_clock::now();
    if (m_simulated) {
        // Reports done up to the start time and registers before the thread exists, with no frames
        // run yet.
        ReportDone(m_startMs);
        SimulatedDeviceAdd(this);
    }
    m_thread = StartGuardedThread([this] { Run(); });
}

void CVirtualClockDevice::StopClock() {
    if (!m_thread.joinable()) return;
    if (m_simulated) SimulatedDeviceRemove(this);
    m_stop.store(1, std::memory_order_release);
    Wake();
    m_thread.join();
}

void CVirtualClockDevice::Run() {
    for (;;) {
        // Read before the time, so a Wake after this read changes the counter and the wait below
        // returns at once instead of sleeping through it.
        const uint32_t seen = m_event.load(std::memory_order_acquire);
        const uint64_t simNow = VirtualWaveNowMs();
        if (m_stop.load(std::memory_order_acquire)) break;
        const double ms = m_simulated ? static_cast<double>(simNow - m_startMs) : RealMsSinceStart();
        const uint64_t target = FramesDue(ms);
        const uint64_t period = PeriodFrames();
        // Runs as many whole periods as are due. Example: period 240 and target 576 run two
        // periods, leaving m_frames at 480, with 96 frames left for a later pass.
        while (m_frames + period <= target && !m_stop.load(std::memory_order_acquire)) {
            RunClockPeriod();
            m_frames += period;
        }
        if (m_simulated) {
            ReportDone(simNow);
            m_event.wait(seen, std::memory_order_acquire);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // On exit, in either mode, reports the largest possible time as done.
    ReportDone(~uint64_t{0});
}
