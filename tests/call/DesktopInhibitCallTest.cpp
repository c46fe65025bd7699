// A call holds the desktop's screen saver and idle suspend off: the engine's
// power switches reach a screen saver on a private session bus and a login
// manager on a second private bus standing in for the system bus, both
// played by tests/call/desktop_session.py. Without a bus the call runs as
// before and the station says so once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "CallHarness.h"
#include "platform/DesktopInhibitor.h"
#include "support/PeerProcess.h"
#include "support/PollUntil.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits for `what` to appear `times` times in the file (the event, with a
// bound for a test that would otherwise hang).
bool WaitForText(const std::string& path, const std::string& what, size_t times = 1, int boundMs = 20000) {
    return PollUntil([&] { return Count(ReadFile(path), what) >= times; }, std::chrono::milliseconds(boundMs));
}

bool WaitForSocket(const std::string& path, int boundMs = 20000) {
    struct stat st {};
    return PollUntil([&] { return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); },
                     std::chrono::milliseconds(boundMs));
}

// A station in a child process, ended by its PID whatever the test's outcome.
struct CForkedStation {
    pid_t pid = -1;
    ~CForkedStation() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

struct DesktopInhibitCallTest : ::testing::Test {
    void SetUp() override { MakeTwoStations(m_dir, m_a, m_b); }
    void TearDown() override {
        m_a.reset();
        m_b.reset();
    }

    // A calls B and hangs up once both are connected.
    void CallAndHangUp() {
        ASSERT_TRUE(m_a->engine->Connect(TcpEntry(m_b->port, CODING_PCM, 48000, DEVICEMODE_MONO)));
        ASSERT_TRUE(m_a->WaitState(50)) << m_a->Dump();
        ASSERT_TRUE(m_b->WaitState(50)) << m_b->Dump();
        ASSERT_TRUE(m_a->engine->Disconnect());
        ASSERT_TRUE(m_a->WaitState(16)) << m_a->Dump();
        ASSERT_TRUE(m_b->WaitState(16, 12000)) << m_b->Dump();
    }
    void StartStations() {
        ASSERT_TRUE(m_a->Start());
        ASSERT_TRUE(m_b->Start());
        ASSERT_TRUE(m_a->WaitState(16));
        ASSERT_TRUE(m_b->WaitState(16));
    }

    CTempDir m_dir{"inhibit"};
    std::unique_ptr<CStation> m_a, m_b;
};

TEST_F(DesktopInhibitCallTest, InhibitorsAreTakenAtLinkUpAndReleasedAtIdle) {
    const std::string session = m_dir.File("session.sock"), system = m_dir.File("system.sock");
    const std::string log = m_dir.File("desktop.log");
    CPeerProcess sessionBus, systemBus, desktop;
    ASSERT_TRUE(sessionBus.Start({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + session},
                                 m_dir.File("session-bus.log")));
    ASSERT_TRUE(systemBus.Start({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + system},
                                m_dir.File("system-bus.log")));
    ASSERT_TRUE(WaitForSocket(session)) << sessionBus.Log();
    ASSERT_TRUE(WaitForSocket(system)) << systemBus.Log();
    // Debian's interpreter: its GObject binding is a Debian package.
    ASSERT_TRUE(desktop.Start({"/usr/bin/python3", VELMORA_TEST_DATA "/desktop_session.py",
                               "unix:path=" + session, "unix:path=" + system, log},
                              m_dir.File("desktop.out")));
    ASSERT_TRUE(WaitForText(log, "ready")) << desktop.Log();
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + session).c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + system).c_str(), 1);

    // The power switches belong to the process: the answering station runs
    // in a process of its own, on no bus, and says when it listens.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    CForkedStation answerer;
    answerer.pid = fork();
    ASSERT_GE(answerer.pid, 0);
    if (answerer.pid == 0) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-session", 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-system", 1);
        if (!m_b->Start() || !m_b->WaitState(16)) _exit(1);
        if (write(ready[1], "1", 1) != 1) _exit(1);
        m_b->ServeUntilKilled();
    }
    close(ready[1]);
    char byte = 0;
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 30000), 1);
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the answering station did not start";
    close(ready[0]);
    ASSERT_TRUE(m_a->Start());
    ASSERT_TRUE(m_a->WaitState(16));
    ASSERT_TRUE(CDesktopInhibitor::Process().WaitUntilApplied(10000));
    EXPECT_EQ(ReadFile(log), "ready\n");  // an idle station holds nothing

    for (const int call : {0, 1}) {
        SCOPED_TRACE(call);
        const std::string cookie = std::to_string(42 + call);
        ASSERT_TRUE(m_a->engine->Connect(TcpEntry(m_b->port, CODING_PCM, 48000, DEVICEMODE_MONO)));
        ASSERT_TRUE(m_a->WaitState(48)) << m_a->Dump();
        ASSERT_TRUE(WaitForText(log, "screensaver inhibit Velmora|A broadcast call is on air|" + cookie + "\n"))
            << ReadFile(log);
        ASSERT_TRUE(WaitForText(log, "login1 inhibit idle:sleep|Velmora|A broadcast call is on air|block\n",
                                call + 1))
            << ReadFile(log);
        ASSERT_TRUE(m_a->WaitState(50)) << m_a->Dump();
        ASSERT_TRUE(CDesktopInhibitor::Process().WaitUntilApplied(10000));
        {
            const std::string during = ReadFile(log);
            EXPECT_EQ(Count(during, "screensaver inhibit"), call + 1u) << during;
            EXPECT_EQ(Count(during, "login1 inhibit"), call + 1u) << during;
            EXPECT_EQ(Count(during, "uninhibit"), call + 0u) << during;
            EXPECT_EQ(Count(during, "released"), call + 0u) << during;
        }
        ASSERT_TRUE(m_a->engine->Disconnect());
        ASSERT_TRUE(m_a->WaitState(16)) << m_a->Dump();
        ASSERT_TRUE(WaitForText(log, "screensaver uninhibit " + cookie + "\n")) << ReadFile(log);
        ASSERT_TRUE(WaitForText(log, "login1 released idle:sleep\n", call + 1)) << ReadFile(log);
    }
    EXPECT_EQ(Count(ReadFile(log), "unknown"), 0u);
}

TEST_F(DesktopInhibitCallTest, WithoutABusTheCallRunsAndTheStationSaysSoOnce) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir.File("no-session.sock")).c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_dir.File("no-system.sock")).c_str(), 1);
    // The station's log is its standard error: catch it in a file.
    const std::string errors = m_dir.File("stderr.txt");
    const int saved = dup(2);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    ASSERT_NO_FATAL_FAILURE(StartStations());
    ASSERT_NO_FATAL_FAILURE(CallAndHangUp());
    ASSERT_NO_FATAL_FAILURE(CallAndHangUp());
    const bool settled = CDesktopInhibitor::Process().WaitUntilApplied(10000);
    dup2(saved, 2);
    close(saved);
    ASSERT_TRUE(settled);
    const std::string text = ReadFile(errors);
    EXPECT_EQ(Count(text, "Velmora: no session bus ("), 1u) << text;
    EXPECT_EQ(Count(text, "the screen saver is not held off during calls"), 1u) << text;
    EXPECT_EQ(Count(text, "Velmora: no system bus ("), 1u) << text;
    EXPECT_EQ(Count(text, "idle suspend is not held off during calls"), 1u) << text;
}

}  // namespace
