#pragma once
// Keeps the desktop from blanking the screen or suspending the machine while
// a call is on air: the freedesktop screen-saver inhibitor on the session bus
// (org.freedesktop.ScreenSaver.Inhibit) and a logind "idle:sleep" inhibitor
// on the system bus. The buses are talked to by a thread of its own, so the
// caller is never held; without a bus the request is noted once on stderr
// and nothing else happens.
//
// Threads: Hold from any thread; the rest is the inhibitor's.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CDesktopInhibitor {
public:
    CDesktopInhibitor() = default;
    // Releases what is held and joins the thread.
    ~CDesktopInhibitor();
    CDesktopInhibitor(const CDesktopInhibitor&) = delete;
    CDesktopInhibitor& operator=(const CDesktopInhibitor&) = delete;

    // The one the power switches of the process drive.
    static CDesktopInhibitor& Process();

    // What should be held from now on; the thread catches up at once.
    void Hold(bool screenSaver, bool idleAndSleep);
    // Tests: true once the thread has acted on every Hold so far (false
    // after timeoutMs).
    bool WaitUntilApplied(int timeoutMs) const;

private:
    static constexpr uint32_t kScreenSaver = 1;
    static constexpr uint32_t kIdle = 2;
    static constexpr uint32_t kStop = 4;
    static constexpr uint32_t kGeneration = 8;  // the bits above count requests

    void Run();
    void Apply(uint32_t wanted);

    std::once_flag m_started;
    std::atomic<bool> m_threadStarted{false};
    std::atomic<uint32_t> m_request{0};
    std::atomic<uint32_t> m_applied{0};  // the last request the thread acted on
    std::thread m_thread;
    // The inhibitor's thread only.
    struct Buses;
    Buses* m_buses = nullptr;
};
