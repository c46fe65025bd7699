#pragma once
// The end of an ISDN call test: stations A (a 1000 Hz tone) and B (440 Hz)
// in a/ and b/ of the test's folder beside its running exchange, driven by a
// control script.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "StationFolders.h"
#include "StationProcess.h"
#include "support/FreePorts.h"
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"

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

// Stations A (3411) and B (3412, its second channel 3413) of folder `name`
// on an exchange of their own, both dialling at once, driven through their
// control ports by the control script `script` of tests/app with the rows
// `rows` of it in the environment variable `rowsVariable`. With `capture`,
// the exchange keeps what it clocks on each channel in the test's folder.
inline void RunIsdnScript(const char* name, const char* script, const char* rowsVariable, const char* rows,
                          bool capture = false) {
    namespace fs = std::filesystem;
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    const fs::path root = StationRoot(name);
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    const char line[] = "MSN-1=\nDialDelay=200\n";
    std::ofstream(root / "exchange.conf") << "controller 1 2 3411\ncontroller 2 2 3412 3413\n";
    std::ofstream(a / "Velmora.Ini") << IsdnStationIni(FreeTestPort(0), 0, "3411", 0, "Studio A", line);
    std::ofstream(b / "Velmora.Ini") << IsdnStationIni(FreeTestPort(1), 1, "3412", 1, "Studio B", line);
    const pid_t exchange =
        StartExchangeIn(root, capture ? std::vector<std::string>{"--capture", root.string()} : std::vector<std::string>{});
    ASSERT_GT(exchange, 0) << "the exchange never came up";
    const std::string cmd = std::string(rowsVariable) + "=" + rows + " PYTHONPATH='" + source + "/tests/app' python3 '" +
                            source + "/tests/app/" + script + "' " + std::to_string(FreeTestPort(0)) + " " +
                            std::to_string(FreeTestPort(1)) + " '" + (root / "exchange.sock").string() + "' '" +
                            root.string() + "'";
    CallThroughTheExchange(root, exchange, cmd);
}
