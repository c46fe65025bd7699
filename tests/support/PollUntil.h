#pragma once
// Waiting for what a test cannot be told about (a file another process
// writes, a state a thread or a child reaches): the condition is asked every
// few milliseconds until it holds or a deadline far beyond its usual time
// passes. The wait ends with the event, never after a fixed pause.
#include <chrono>
#include <thread>

template <typename Done>
bool PollUntil(Done&& done, std::chrono::steady_clock::time_point deadline,
               std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

template <typename Done>
bool PollUntil(Done&& done, std::chrono::milliseconds patience,
               std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    return PollUntil(done, std::chrono::steady_clock::now() + patience, every);
}
