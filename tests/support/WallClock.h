#pragma once
// The wall clock in seconds since the epoch: the one time base the tests,
// the servers' logs and the far end's reports are compared on.
#include <chrono>

inline double WallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
