#pragma once
// Closing a station's main window as the operator does (the window manager's
// close request) and waiting for the program to end. Test processes only.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "StationProcess.h"
#include "XDisplay.h"
#include "support/PollUntil.h"

inline constexpr char kStationTitle[] = "Velmora Transvoria";

struct StationClosed {
    int status = -1;  // the wait status; -1 when the request went nowhere or the program ran on
    std::chrono::steady_clock::duration windowGone{};  // how long the window stayed after the request
    std::chrono::steady_clock::duration ended{};       // how long the program ran on
};

// `station` becomes -1 once the program has ended. A sanitizer build checks
// the whole heap for leaks on its way out, slowly on a loaded machine: the
// patience for the end is apart from the window's own close.
inline StationClosed CloseStationWindow(CXDisplay& x, pid_t& station,
                                        std::chrono::seconds exitPatience = std::chrono::seconds(120)) {
    using Clock = std::chrono::steady_clock;
    StationClosed result;
    unsigned long window = 0;
    PollUntil([&] { return (window = x.FindWindowOf(kStationTitle, station)) != 0; }, std::chrono::seconds(30));
    if (!window || !x.Close(window)) {
        std::printf("%s\n", window ? "the close request was not delivered" : "no main window to close");
        return result;
    }
    const auto asked = Clock::now();
    bool gone = false;
    int status = 0;
    const bool exited = PollUntil(
        [&] {
            if (!gone && !x.FindWindowOf(kStationTitle, station)) {
                result.windowGone = Clock::now() - asked;
                gone = true;
            }
            if (waitpid(station, &status, WNOHANG) != station) return false;
            result.ended = Clock::now() - asked;
            if (!gone) result.windowGone = result.ended;
            station = -1;
            return true;
        },
        asked + exitPatience, std::chrono::milliseconds(10));
    if (exited) {
        result.status = status;
        return result;
    }
    std::printf("still running %lld s after the close request, its window %s\n",
                static_cast<long long>(exitPatience.count()), gone ? "gone" : "still shown");
    PrintStacks(station);
    return result;
}
