// Two real stations under Xvfb call each other through the simulated ISDN
// exchange with standard and enhanced apt-X at 64 and 128 kbit/s, driven
// through their remote-control ports by a control application: each hears
// the other's tone (SNR and level printed), also with the two channels of a
// call delayed against each other mid-call. The test starts and stops the
// exchange itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "IsdnCallThroughExchange.h"
#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "support/FreePorts.h"
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"

namespace fs = std::filesystem;

namespace {

// The [ISDN] keys both stations of these calls add.
const char kAptxLine[] = "MSN-1=\nDialDelay=200\n";

// The control application's rows (rip_isdn_aptx_calls.py) in sets that run
// side by side, each with an exchange and two stations of its own.
struct IsdnAptxCallTest : ::testing::TestWithParam<const char*> {};

}  // namespace

// Under load a starved sender leaves idle fill on one channel and not the
// other (the exchange counts its underruns); the receiver leaves the fill out,
// so the tone plays on at its level.
// In the race-checked build with the three rows side by side at a load of 45
// neither station opened its control port within the control script's 60 s.
TEST_P(IsdnAptxCallTest, StationsCallWithAptxThroughTheExchange) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";

    const fs::path root = StationRoot("isdn_aptx");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    // B's first channel takes 3412, its second (no number of its own) 3413.
    std::ofstream(root / "exchange.conf") << "controller 1 2 3411\ncontroller 2 2 3412 3413\n";
    std::ofstream(a / "Velmora.Ini") << IsdnStationIni(FreeTestPort(0), 0, "3411", 0, "Studio A", kAptxLine);
    std::ofstream(b / "Velmora.Ini") << IsdnStationIni(FreeTestPort(1), 1, "3412", 1, "Studio B", kAptxLine);
    const pid_t exchange = StartExchangeIn(root);
    ASSERT_GT(exchange, 0) << "the exchange never came up";

    const std::string cmd = std::string("APTX_ROWS=") + GetParam() + " PYTHONPATH='" + source + "/tests/app' python3 '" + source +
                            "/tests/app/rip_isdn_aptx_calls.py' " + std::to_string(FreeTestPort(0)) + " " +
                            std::to_string(FreeTestPort(1)) + " '" + (root / "exchange.sock").string() + "' '" +
                            root.string() + "'";
    CallThroughTheExchange(root, exchange, cmd);
}

// One channel of each kind; two channels in step; two channels apart.
INSTANTIATE_TEST_SUITE_P(Rows, IsdnAptxCallTest, ::testing::Values("0,1", "2,3", "4,5"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.index == 0 ? "OneChannel" : i.index == 1 ? "TwoChannels" : "TwoChannelsApart");
                         });
