// The remote-control server serves one control application at a time. One
// that vanishes without a word - its network gone, no reset - must not hold
// that slot for good: the server's socket probes an idle peer (keep-alive),
// finds it gone and serves the next one. The station runs in a network
// namespace of its own whose keep-alive timing is set short, as an operator
// may set a system's; the vanishing application in a second, the next one in
// a third.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "StationProcess.h"
#include "XDisplay.h"
#include "support/FileText.h"
#include "support/NetNamespace.h"
#include "support/ToolsOnPath.h"
#include "support/PollUntil.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool AwaitFile(const fs::path& file, std::chrono::seconds patience) {
    return PollUntil([&] { return fs::exists(file); }, patience);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(RemoteControlSlotTest, ApplicationThatVanishedSilentlyGivesUpTheSlotToTheNext) {
    CXDisplay display;
    SKIP_WITHOUT_DISPLAY(display);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    CTestNetwork net("sxy");
    if (!net.IsUp()) GTEST_SKIP() << net.Why();
    const std::string tune = "ip netns exec " + net.Name('s') +
                             " sysctl -q -w net.ipv4.tcp_keepalive_time=2 net.ipv4.tcp_keepalive_intvl=1"
                             " net.ipv4.tcp_keepalive_probes=2";
    ASSERT_EQ(std::system(tune.c_str()), 0);

    const int ripPort = 4702;
    const fs::path root = fs::temp_directory_path() / ("velmora_ripslot_" + std::to_string(getpid()));
    const fs::path station = root / "s";
    fs::create_directories(station);
    std::ofstream(station / "Velmora.Ini") << "[ARIP]\nPortNumber=" << ripPort
                                           << "\n[Options]\nDebug=1\n[Main]\nNoSplash=1\nFastCPU=1\n[Audio]\nInterface=1\n";
    StationEnv env;
    env.extra = {{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}};
    env.enter = [&net] { return (new CNamespaceScope(net, 's'))->IsIn(); };
    const pid_t s = StartStation(station, "Virtual S", env);

    auto hold = [&](char where, const fs::path& mark, int seconds) {
        return SpawnIn(root, {},
                       {"/usr/bin/env", "ip", "netns", "exec", net.Name(where), "python3",
                        std::string(source) + "/tests/app/rip_hold.py", net.AddressText('s'), std::to_string(ripPort),
                        mark.string(), std::to_string(seconds)});
    };
    const pid_t first = hold('x', root / "first", 300);
    ASSERT_TRUE(AwaitFile(root / "first", std::chrono::seconds(90))) << "the station never served the first";
    // The first application's network goes: nothing of it reaches the station again.
    ASSERT_TRUE(net.SetLink('x', false));
    StopChild(first, SIGKILL);
    const auto vanished = Clock::now();
    const pid_t next = hold('y', root / "next", 0);
    const bool served = AwaitFile(root / "next", std::chrono::seconds(60));
    const double after = std::chrono::duration<double>(Clock::now() - vanished).count();
    std::printf("the next control application was served %.1f s after the first vanished\n", after);
    StopChild(next, SIGKILL);
    StopStation(s);
    EXPECT_TRUE(served) << "the vanished application still holds the slot";

    const std::string log = Slurp((station / "Velmora RIP.Log").string());
    EXPECT_EQ(Count(log, "\tCRIP.ActivateListen: Connected to a control application!\r\n"), 2u) << log;
    EXPECT_EQ(Count(log, "\tCRIP.CloseInSocket: Control application disconnected!\r\n"), 1u) << log;
    EXPECT_EQ(log.find("Unable to"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(station / "ERRORLOG.TXT"));
    if (!HasFailure()) fs::remove_all(root);
}
