#pragma once
// Watches for the whole machine standing still: a thread at a real-time
// priority above every program's audio threads wakes every 2 ms; a wake-up
// kPauseSeconds or more late means nothing on the machine ran (a virtual
// machine whose host took its processors away, as `steal` in /proc/stat
// counts). No program can play through such a pause with a short buffer, so
// the tone tests may excuse what went wrong near one. Without real-time
// scheduling the thread's own lateness would be the scheduler's, not the
// machine's: it then notes nothing.
// One processor may also stand still while the others run on (a host that
// takes it away, or a kernel built without preemption that stays in another
// program's system call): CProcessorPauseWatch keeps a watch on each.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "support/WallClock.h"

class CMachinePauseWatch {
public:
    static constexpr double kPauseSeconds = 0.008;

    CMachinePauseWatch() : CMachinePauseWatch(-1, kPauseSeconds) {}
    // A watch that runs on `processor` alone (-1: wherever the scheduler
    // puts it) and notes pauses of `seconds` or more.
    CMachinePauseWatch(int processor, double seconds)
        : m_processor(processor), m_threshold(seconds), m_thread([this] { Run(); }) {}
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

private:
    void Run() {
        if (m_processor >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(m_processor, &one);
            if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return;
        }
        sched_param param{};
        param.sched_priority = 90;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) return;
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
            if (late < m_threshold) continue;
            const double wall = WallClockSeconds();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pauses.push_back({wall - late, late});
            }
            due = now;  // a pause is noted once, not once per step it swallowed
        }
    }

    const int m_processor;
    const double m_threshold;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Pause> m_pauses;
    std::thread m_thread;  // last: starts once the rest is built
};

// A watch on each processor this process may run on. A thread woken on a
// processor that stands still misses its deadlines however it is written;
// which processor a program's thread was on cannot be told from outside, so what
// such a pause excuses must be named by the server as well (a cycle it saw a
// node miss). The threshold is lower than the machine's: half a server cycle
// held is enough to miss one.
class CProcessorPauseWatch {
public:
    static constexpr double kPauseSeconds = 0.004;

    CProcessorPauseWatch() {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        if (sched_getaffinity(0, sizeof mine, &mine) != 0) return;
        for (int p = 0; p < CPU_SETSIZE; ++p)
            if (CPU_ISSET(p, &mine)) m_watches.push_back(std::make_unique<CMachinePauseWatch>(p, kPauseSeconds));
    }

    // Every processor's, in no order.
    std::vector<CMachinePauseWatch::Pause> Pauses() const {
        std::vector<CMachinePauseWatch::Pause> all;
        for (const auto& w : m_watches) {
            const auto some = w->Pauses();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

private:
    std::vector<std::unique_ptr<CMachinePauseWatch>> m_watches;
};
