// A stack overflow on the call engine's worker writes the crash report, as
// one on the main thread does: the worker runs on an alternate signal stack.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "CallHarness.h"
#include "platform/CrashHandler.h"

namespace {

volatile int g_deeper = 1;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (!g_deeper) return pad[0];
    return Recurse(depth + 1) + pad[0];
}

// Loading a clip runs on the worker: this audio engine's load never returns.
class COverflowingAudio : public CToneAudio {
public:
    using CToneAudio::CToneAudio;
    int LoadClip(const char*) override { return Recurse(0); }
};

TEST(WorkerCrashReportTest, StackOverflowOnTheWorkerIsReported) {
    CTempDir dir("worker-crash");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_IGN);
        const uint16_t version[4] = {1, 5, 2, 0};
        CCrashHandler::SetProgramVersion("Velmora Transvoria", "Velmora", version);
        CCrashHandler::Install(dir.Path().c_str());
        setenv("VELMORA_REGISTRY_FILE", dir.File("registry").c_str(), 1);
        CStation station(dir, "Studio A", TestPort(0));
        auto tone = station.tone;
        const bool started = station.Start([tone]() -> std::unique_ptr<CCallAudio> {
            return std::make_unique<COverflowingAudio>(tone);
        });
        if (!started || !station.WaitState(16)) _exit(2);
        station.engine->LoadClip("clip.mpcm");
        std::this_thread::sleep_for(std::chrono::seconds(60));  // ended early by the worker's crash
        _exit(3);  // the worker did not crash
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::ifstream in(dir.File("ERRORLOG.TXT"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    ASSERT_FALSE(report.empty()) << "no report";
    EXPECT_NE(report.find(" caused a Stack Overflow (0xc00000fd) \r\n"), std::string::npos) << report.substr(0, 300);
    EXPECT_NE(report.find("Exception handler called in AfxWinMain - CCrashHandler().\r\n"), std::string::npos);
    EXPECT_NE(report.find("   Product:    Velmora Transvoria\r\n   FileDesc:   Velmora\r\n   FileVer:    1.5.2.0\r\n"
                          "   ProdVer:    1.5.2.0\r\n"),
              std::string::npos);
}

}  // namespace
