// Two real stations under Xvfb call each other through the simulated ISDN
// exchange, driven through their remote-control ports by a control
// application: G.711 both ways in A-law and mu-law with the tones checked,
// hang-up from either side, and busy, unanswered and unknown numbers. The
// test starts and stops the exchange itself.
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
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"

namespace fs = std::filesystem;

namespace {

}  // namespace

TEST(IsdnCallTest, TwoStationsCallThroughTheExchange) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";

    const int base = 33000 + (getpid() % 3000) * 10;
    const fs::path root = StationRoot("isdn");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b"), capture = StationFolder(root, "capture");
    // Station B's own number is 12: it takes 3412 and leaves 3413 ringing.
    std::ofstream(root / "exchange.conf") << "controller 1 2 3411\ncontroller 2 2 3412 3413\nnoanswer 1500\n";
    std::ofstream(a / "Velmora.Ini") << IsdnStationIni(base, 0, "3411", 0, "Studio A");
    std::ofstream(b / "Velmora.Ini") << IsdnStationIni(base + 1, 1, "12", 1, "Studio B");
    const pid_t exchange = StartExchangeIn(root, {"--trace", (root / "trace.txt").string(), "--capture", capture.string()});
    ASSERT_GT(exchange, 0) << "the exchange never came up";

    const std::string cmd = std::string("python3 '") + source + "/tests/app/rip_isdn_calls.py' " +
                            std::to_string(base) + " " + std::to_string(base + 1) + " '" +
                            (root / "exchange.sock").string() + "' '" + root.string() + "'";
    CallThroughTheExchange(root, exchange, cmd);
}
