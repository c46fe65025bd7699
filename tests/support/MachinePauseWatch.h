#pragma once
// Watches for the whole machine standing still: a thread at a real-time
// priority above every program's audio threads wakes every 2 ms; a wake-up
// kPauseSeconds or more late means nothing on the machine ran (a virtual
// machine whose host took its processors away, as `steal` in /proc/stat
// counts). No program can play through such a pause with a short buffer, so
// the tone tests may excuse what went wrong near one. Without real-time
// scheduling the thread's own lateness would be the scheduler's, not the
// machine's: it then notes nothing.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class CMachinePauseWatch {
public:
    static constexpr double kPauseSeconds = 0.008;

    CMachinePauseWatch() : m_thread([this] { Run(); }) {}
    ~CMachinePauseWatch() {
        m_stop.store(true, std::memory_order_release);
        m_thread.join();
    }
    CMachinePauseWatch(const CMachinePauseWatch&) = delete;
    CMachinePauseWatch& operator=(const CMachinePauseWatch&) = delete;

    struct Pause {
        double at;       // the wall clock's time (seconds) it began
        double seconds;  // how long nothing ran
    };
    std::vector<Pause> Pauses() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }
    bool Watching() const { return m_watching.load(std::memory_order_acquire); }

private:
    void Run() {
        sched_param param{};
        param.sched_priority = 90;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) return;
        m_watching.store(true, std::memory_order_release);
        constexpr long kStepNs = 2'000'000;
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        while (!m_stop.load(std::memory_order_acquire)) {
            due.tv_nsec += kStepNs;
            if (due.tv_nsec >= 1'000'000'000) {
                due.tv_nsec -= 1'000'000'000;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double late = static_cast<double>(now.tv_sec - due.tv_sec) +
                                static_cast<double>(now.tv_nsec - due.tv_nsec) / 1e9;
            if (late < kPauseSeconds) continue;
            const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pauses.push_back({wall - late, late});
            }
            due = now;  // a pause is noted once, not once per step it swallowed
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_watching{false};
    mutable std::mutex m_mutex;
    std::vector<Pause> m_pauses;
    std::thread m_thread;  // last: starts once the rest is built
};
