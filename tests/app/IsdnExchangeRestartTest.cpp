// Two real stations under Xvfb lose their ISDN line with the simulated
// exchange and get it back by themselves: they start before the exchange, it
// is killed in the middle of a call and again while they are idle, and after
// each return a call carries the tones both ways (rip_isdn_restart.py, which
// starts and stops the exchange). Station A starts with a damaged phonebook
// and the leftovers of saves a kill cut short: its error box stays open the
// whole time, and it listens and calls all the same. A station warned of an
// untested card at start-up answers while the warning is open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "support/FileText.h"
#include "support/StationIni.h"
#include "common/Settings.h"
#include "support/ToolsOnPath.h"
#include "support/PollUntil.h"

namespace fs = std::filesystem;

TEST(IsdnExchangeRestartTest, IsdnComesBackByItselfAfterTheExchangeRestartsMidCallAndIdle) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";

    const int base = 39000 + (getpid() % 3000) * 2;
    const fs::path root = StationRoot("isdnrestart");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    std::ofstream(root / "exchange.conf") << "controller 1 2 3411\ncontroller 2 2 3412 3413\nnoanswer 1500\n";
    std::ofstream(a / "Velmora.Ini") << IsdnStationIni(base, 0, "3411", 0, "Studio A");
    std::ofstream(b / "Velmora.Ini") << IsdnStationIni(base + 1, 1, "12", 1, "Studio B");
    // A's phonebook header is damaged; two saves were killed, one of them by
    // a process that has ended, one by this test, which still runs.
    const std::string damaged("Qiv\0\x07\0\0\0damaged", 15);
    std::ofstream(a / "My Phonebook.Pb", std::ios::binary) << damaged;
    const fs::path stale = a / ("My Phonebook.Pb." + std::to_string(EndedProcess()) + ".0.tmp");
    const fs::path running = a / ("My Phonebook.Pb." + std::to_string(getpid()) + ".3.tmp");
    std::ofstream(stale) << "half a save";
    std::ofstream(running) << "a save going on";

    // A start-up box that closed itself would let the ports open late: A's stays.
    const pid_t stationA = StartIsdnStation(root, a, "Virtual A", 1000, {"VELMORA_MESSAGEBOX_TIMEOUT_MS=3600000"});
    const pid_t stationB = StartIsdnStation(root, b, "Virtual B", 440);
    unsigned long box = 0;
    PollUntil([&] { return (box = x.FindWindowOf("Error...", stationA)) != 0; }, std::chrono::seconds(60));
    EXPECT_NE(box, 0ul) << "station A showed no box for its damaged phonebook";

    const std::string cmd = std::string("python3 '") + source + "/tests/app/rip_isdn_restart.py' '" + VELMORA_EXCHANGE +
                            "' " + std::to_string(base) + " " + std::to_string(base + 1) + " '" + root.string() + "'";
    const int status = RunControlScript(cmd, {stationA, stationB});
    int width = 0, height = 0;
    EXPECT_TRUE(box && x.Size(box, width, height)) << "the box was open all along";
    StopChild(stationA, SIGKILL);
    StopChild(stationB, SIGKILL);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_FALSE(fs::exists(stale)) << "the leftover of an ended process stays";
    EXPECT_TRUE(fs::exists(running)) << "a running process's save was removed";
    EXPECT_EQ(Slurp(a / "My Phonebook.Pb"), damaged);
    EXPECT_EQ(Slurp(a / "My Phonebook.Pb.damaged"), damaged) << "no copy kept aside";
    EXPECT_FALSE(fs::exists(a / "ERRORLOG.TXT"));
    EXPECT_FALSE(fs::exists(b / "ERRORLOG.TXT"));
    if (!HasFailure()) fs::remove_all(root);
}

// A station with a card of a maker not known to work warns at its first
// start; the warning stays open, and the station offers ISDN on its
// remote-control port all the while.
TEST(IsdnExchangeRestartTest, StationWarnedOfAnUntestedCardListensAndAnswersWhileTheWarningIsOpen) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";

    const int port = 39000 + (getpid() % 3000) * 2;
    const fs::path root = fs::temp_directory_path() / ("velmora_cardwarning_" + std::to_string(getpid()));
    const fs::path dir = root / "a";
    fs::create_directories(dir);
    std::ofstream(root / "exchange.conf") << "controller 1 2 3411\nmanufacturer Cardmaker ISDN 2000\n";
    std::ofstream(dir / "Velmora.Ini") << IsdnStationIni(port, 0, "3411", 0, "Studio A");
    const pid_t exchange = StartExchangeIn(root);
    ASSERT_GT(exchange, 0) << "the exchange never came up";

    const pid_t station = StartIsdnStation(root, dir, "Virtual A", 1000, {"VELMORA_MESSAGEBOX_TIMEOUT_MS=3600000"});
    unsigned long box = 0;
    PollUntil([&] { return (box = x.FindWindowOf("Warning...", station)) != 0; }, std::chrono::seconds(60));
    EXPECT_NE(box, 0ul) << "no warning for the untested card";

    const std::string cmd = std::string("python3 -c \"import sys; sys.path.insert(0, '") + VELMORA_SOURCE_DIR +
                            "/tests/app'); import rip_isdn_restart as r; from rip_isdn_calls import ISDN, Station; "
                            "m = r.offered(Station('A', " + std::to_string(port) +
                            ")); print('offered', m); sys.exit(0 if m is not None and m & ISDN else 1)\"";
    const int status = RunControlScript(cmd, {station});
    int width = 0, height = 0;
    EXPECT_TRUE(box && x.Size(box, width, height)) << "the warning was open all along";
    StopChild(station, SIGKILL);
    StopChild(exchange, SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the station did not offer ISDN while its warning was open";
    EXPECT_EQ(CSettings((dir / "Velmora.Ini").string()).GetISDNSupported(), 0);
    if (!HasFailure()) fs::remove_all(root);
}
