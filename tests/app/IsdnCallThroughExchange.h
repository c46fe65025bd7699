#pragma once
// The end of an ISDN call test: stations A (a 1000 Hz tone) and B (440 Hz)
// in a/ and b/ of the test's folder beside its running exchange, driven by a
// control script.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "StationProcess.h"

// Starts both stations, runs `script` and stops the stations and the
// exchange: the script ended well and neither station logged an error. The
// folder goes when every check of the test held.
inline void CallThroughTheExchange(const std::filesystem::path& root, pid_t exchange, const std::string& script) {
    const std::filesystem::path a = root / "a", b = root / "b";
    const pid_t stationA = StartIsdnStation(root, a, "Virtual A", 1000);
    const pid_t stationB = StartIsdnStation(root, b, "Virtual B", 440);
    const int status = std::system(script.c_str());
    StopChild(stationA, SIGKILL);
    StopChild(stationB, SIGKILL);
    StopChild(exchange, SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(a / "ERRORLOG.TXT"));
    EXPECT_FALSE(std::filesystem::exists(b / "ERRORLOG.TXT"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(root);
}
