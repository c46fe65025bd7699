/*
 * Tests the crash reporter in two layers: first its pieces called directly (report file
 * formatting, the stack hex dump, exception names and signal-to-code mapping, the module list),
 * then whole crashes. For a whole crash, a forked child installs the handler with a temporary
 * directory, crashes in a chosen way, and the parent checks the child's wait status and the
 * ERRORLOG.TXT left in that directory. Every check goes through Lines and Count over the report's
 * CRLF-separated text. The handler keeps state across the process, so each crash runs in its own
 * child and never disturbs the test runner.
 */
#include "platform/CrashHandler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/AsioApi.h"
#include "platform/AsioDrivers.h"
#include "support/FileText.h"
#include "support/JackServer.h"
#include "support/ToolsOnPath.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits only on CRLF, so a bare "\n" stays inside a line, and any text after the last CRLF is
    // dropped: "a\r\nb" gives {"a"}.
    for (size_t nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2) lines.push_back(text.substr(at, nl - at));
    return lines;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Searches again from at + 1, so matches may overlap: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ReportFileTest, FormatsAndFlushesALongReportInOrder) {
    CTempDir dir("format");
    CReportFile file;
    ASSERT_TRUE(file.Open((dir.Path() / "r.txt").c_str()));
    file.Printf("%s caused %s (0x%08x) \r\n", "Velmora", "an Access Violation", 0xC0000005u);
    // Pins printf semantics: %-10d pads 1234 on the right to ten columns, %5s right-aligns "ab" as
    // "   ab", and %lu of 1 << 40 must print all of 1099511627776, not a truncated 32-bit value.
    file.Printf("[%04x|%-10d|%d|%lu|%5s|%c|%%]\r\n", 0x33, 1234, -56, 1ull << 40, "ab", 'Z');
    // Only the low byte of 0x1AB is written, as lowercase "ab". WriteChar('\n') then adds no CR,
    // which is why the third line reads "ab-7\nline 0".
    file.WriteHexByte(0x1AB);
    file.WriteInt(-7);
    file.WriteChar('\n');
    // Three thousand lines make the report far longer than one write; the loop below checks that
    // every line arrives and in order.
    for (int i = 0; i < 3000; ++i) file.Printf("line %d\r\n", i);
    file.Close();
    file.Close();  // harmless twice
    const std::string text = Slurp(dir.Path() / "r.txt");
    const auto lines = Lines(text);
    ASSERT_GE(lines.size(), 3002u);
    EXPECT_EQ(lines[0], "Velmora caused an Access Violation (0xc0000005) ");
    EXPECT_EQ(lines[1], "[0033|1234      |-56|1099511627776|   ab|Z|%]");
    EXPECT_EQ(lines[2], "ab-7\nline 0");
    for (int i = 1; i < 3000; ++i) ASSERT_EQ(lines[2 + i], "line " + std::to_string(i));
    // Open reports failure with false when the directory does not exist, rather than crashing.
    EXPECT_FALSE(file.Open("/proc/velmora-no-such-dir/x"));
}

TEST(CrashHandlerTest, StackOfTenWordsDumpsThreeLines) {
    CTempDir dir("stack");
    uint32_t words[10];
    // Each word's bytes are 44 43 42 41 plus i in the low byte, so the ASCII column reads "DCBA",
    // "ECBA" and so on.
    for (uint32_t i = 0; i < 10; ++i) words[i] = 0x41424344u + i;  // "DCBA" in memory order
    // The last word's bytes are 1F 7E 20 00: the ASCII column shows the unprintable 0x1F and 0x00
    // as '.', and keeps '~' and the space.
    words[9] = 0x00207E1F;
    CReportFile file;
    ASSERT_TRUE(file.Open((dir.Path() / "s.txt").c_str()));
    CCrashHandler::WriteStack(file, reinterpret_cast<uintptr_t>(words), reinterpret_cast<uintptr_t>(words + 10));
    file.Close();
    const auto lines = Lines(Slurp(dir.Path() / "s.txt"));
    // "", "", "Stack:", three lines, "".
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "Stack:");
    // Ten words give rows of four, four and two; find(':') + 2 skips the address prefix of a row.
    EXPECT_EQ(lines[3].substr(lines[3].find(':') + 2), "41424344 41424345 41424346 41424347 DCBAECBAFCBAGCBA");
    const std::string last = lines[5].substr(lines[5].find(':') + 2);
    // The short last row is padded with 18 spaces, nine for each missing word (eight hex digits
    // and a separator), so its ASCII column lines up with the full rows.
    EXPECT_EQ(last, "4142434c 00207e1f " + std::string(18, ' ') + "LCBA.~ .");
    EXPECT_EQ(lines[6], "");
}

TEST(CrashHandlerTest, ExceptionNamesAndSignalCodes) {
    EXPECT_STREQ(CCrashHandler::GetExceptionName(0xC0000005u), "an Access Violation");
    EXPECT_STREQ(CCrashHandler::GetExceptionName(0xC00000FDu), "a Stack Overflow");
    EXPECT_STREQ(CCrashHandler::GetExceptionName(0xC000008Cu), "a Array Bounds Exceeded");
    EXPECT_STREQ(CCrashHandler::GetExceptionName(0x12345678u), "an Unknown exception type");
    // The last argument tells a SIGSEGV caused by stack overflow from an ordinary access
    // violation, with the same signal and si_code.
    EXPECT_EQ(CCrashHandler::ExceptionCodeOf(SIGSEGV, SEGV_MAPERR, false), 0xC0000005u);
    EXPECT_EQ(CCrashHandler::ExceptionCodeOf(SIGSEGV, SEGV_MAPERR, true), 0xC00000FDu);
    EXPECT_EQ(CCrashHandler::ExceptionCodeOf(SIGFPE, FPE_INTDIV, false), 0xC0000094u);
    EXPECT_EQ(CCrashHandler::ExceptionCodeOf(SIGBUS, BUS_ADRERR, false), 0xC0000006u);
    EXPECT_EQ(CCrashHandler::ExceptionCodeOf(SIGBUS, BUS_ADRALN, false), 0x80000002u);
    EXPECT_EQ(CCrashHandler::ExceptionCodeOf(SIGILL, ILL_ILLOPN, false), 0xC000001Du);
}

TEST(CrashHandlerTest, ModuleListNamesThisProgram) {
    CTempDir dir("modules");
    CReportFile file;
    ASSERT_TRUE(file.Open((dir.Path() / "m.txt").c_str()));
    CCrashHandler::WriteModuleList(file);
    file.Close();
    const std::string text = Slurp(dir.Path() / "m.txt");
    char exe[1024] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // rfind(x, 0) == 0 is a starts-with test: the executable, as /proc/self/exe resolves it, must
    // be the first module listed.
    EXPECT_EQ(text.rfind("Module 1\r\n" + std::string(exe) + "\r\nImage Base: 0x", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("   FileVer:    0.0.0.0\r\n"), std::string::npos);
    // Beyond the executable, at least one shared library is listed.
    EXPECT_GE(Count(text, "Module "), 2u);  // the C library at least
}

TEST(CrashHandlerTest, ModuleListGivesTheProgramItsOwnVersion) {
    CTempDir dir("own-version");
    const uint16_t version[4] = {1, 5, 2, 0};
    // SetProgramVersion is static state of the handler that the module list reads afterwards.
    CCrashHandler::SetProgramVersion("Velmora Transvoria", "Velmora", version);
    CReportFile file;
    ASSERT_TRUE(file.Open((dir.Path() / "m.txt").c_str()));
    CCrashHandler::WriteModuleList(file);
    file.Close();
    const std::string text = Slurp(dir.Path() / "m.txt");
    const std::string own = "Version Information:\r\n   Company:    \r\n   Product:    Velmora Transvoria\r\n"
                            "   FileDesc:   Velmora\r\n   FileVer:    1.5.2.0\r\n   ProdVer:    1.5.2.0\r\n";
    ASSERT_EQ(Count(text, own), 1u) << text.substr(0, 600);
    // It belongs to the first module, this program; the others have none.
    EXPECT_LT(text.find(own), text.find("Module 2\r\n"));
    // Every module but the first still prints the all-zero file version, so their count is the
    // module count minus one.
    EXPECT_EQ(Count(text, "   FileVer:    0.0.0.0\r\n"), Count(text, "Module ") - 1);
}

// ---- children that crash ----

enum class Crash { Segv, Bus, Fpe, Ill, Abort, StackOverflow, TwoThreads };

// The volatile pointer keeps the null store from being dropped. Exempting it from the
// undefined-behaviour sanitizer lets the store reach the kernel as a real SIGSEGV. Keeping it out
// of line makes the fault happen in a frame of its own.
__attribute__((no_sanitize("undefined"))) __attribute__((noinline)) void WriteNull() {
    volatile int* volatile p = nullptr;
    *p = 1;
}

__attribute__((no_sanitize("undefined"))) __attribute__((noinline)) int Divide(int a, int b) {
    // Volatile operands make the divide happen at run time, so the zero divisor raises SIGFPE.
    volatile int x = a, y = b;
    return x / y;
}

// Read at every level, so the recursion cannot be shown to be endless and folded away; g_sink
// takes results so the calls are kept.
volatile int g_recurseForever = 1;
volatile int g_sink = 0;

__attribute__((noinline)) int Recurse(int depth) {
    // Each frame reserves 1 KiB, and adding pad[0] after the inner call rules out a tail call, so
    // the stack grows until it overflows.
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (!g_recurseForever) return pad[0];
    return Recurse(depth + 1) + pad[0];
}

// Each case is expected to end in a signal; _exit(99) is reached only if no crash happened, and
// the parent's WIFSIGNALED check then fails.
[[noreturn]] __attribute__((no_sanitize("undefined"))) void CrashNow(Crash how, const char* dir) {
    switch (how) {
        case Crash::Segv:
            WriteNull();
            break;
        case Crash::Bus: {
            // Touching a page of a mapping beyond the end of its file.
            const std::string path = std::string(dir) + "/empty.bin";
            // O_TRUNC leaves the file empty, so the mapped page lies wholly past its end and
            // reading it raises SIGBUS.
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            void* p = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
            // Unlinking after mmap keeps the mapping valid and leaves nothing behind in the report
            // directory.
            unlink(path.c_str());
            volatile char c = *static_cast<volatile char*>(p);
            (void)c;
            break;
        }
        case Crash::Fpe:
            g_sink = Divide(1, 0);
            break;
        case Crash::Ill:
            // Neither the trap nor abort returns, so these cases need no break.
            __builtin_trap();
        case Crash::Abort:
            abort();
        case Crash::StackOverflow:
            Recurse(0);
            break;
        case Crash::TwoThreads: {
            std::atomic<int> ready{0};
            auto crasher = [&] {
                CCrashHandler::CThreadGuard guard;
                // Both threads spin until both have arrived, then fault at about the same moment;
                // the parent checks that only one report is written.
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                WriteNull();
            };
            std::thread a(crasher), b(crasher);
            a.join();
            b.join();
            break;
        }
    }
    _exit(99);
}

// Runs one crash in a child; returns its wait status.
int RunChild(Crash how, const fs::path& dir, bool dropRights) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Crashes under test must not also produce core files.
        signal(SIGPIPE, SIG_IGN);
        // Installed before rights are dropped, with the directory chosen by the parent.
        CCrashHandler::Install(dir.c_str());
        // Only root needs to drop rights, since root ignores the read-only mode; for other users
        // the directory mode alone blocks writing.
        if (dropRights && getuid() == 0) {
            // A failed drop exits with 98 instead of a signal, so the parent's WIFSIGNALED
            // assertion fails.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(98);
        }
        CrashNow(how, dir.c_str());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// One expected outcome: the crash to cause, the signal that must end the child, and the name and
// code in the report's first line.
struct CrashCase {
    Crash how;
    int signal;
    const char* name;
    uint32_t code;
};

TEST(CrashHandlerTest, EachSignalLeavesOneCorrectReport) {
    const CrashCase cases[] = {
        {Crash::Segv, SIGSEGV, "an Access Violation", 0xC0000005u},
        {Crash::Bus, SIGBUS, "an In Page Error", 0xC0000006u},
        {Crash::Fpe, SIGFPE, "an Integer Divide by Zero", 0xC0000094u},
        {Crash::Ill, SIGILL, "an Illegal Instruction", 0xC000001Du},
        {Crash::Abort, SIGABRT, "an Abort", 0x40000015u},
        {Crash::StackOverflow, SIGSEGV, "a Stack Overflow", 0xC00000FDu},
        {Crash::TwoThreads, SIGSEGV, "an Access Violation", 0xC0000005u},
    };
    char exe[1024] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string program = fs::path(exe).stem().string();
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir("child" + std::to_string(i++));
        const int status = RunChild(c.how, dir.Path(), false);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::string text = Slurp(dir.Path() / "ERRORLOG.TXT");
        ASSERT_FALSE(text.empty());
        const auto lines = Lines(text);
        ASSERT_GT(lines.size(), 20u);
        char head[128];
        // The first line is the program's file stem followed by " caused <name> (0x<code>) ", with
        // the code as eight lowercase hex digits.
        std::snprintf(head, sizeof head, " caused %s (0x%08x) ", c.name, c.code);
        EXPECT_EQ(lines[0], program + head);
        EXPECT_EQ(lines[1].rfind("in module ", 0), 0u);
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(lines[3], "Exception handler called in AfxWinMain - CCrashHandler().");
        EXPECT_EQ(lines[4].rfind("Error occurred at ", 0), 0u);
        // As root the user must be "root"; otherwise the expected tail is taken from the line
        // itself, so only the prefix up to "run by " is checked.
        EXPECT_EQ(lines[5], std::string(exe) + ", run by " + (getuid() == 0 ? "root" : lines[5].substr(lines[5].find("run by ") + 7)));
        EXPECT_EQ(lines[6].rfind("Operating system: Linux ", 0), 0u);
        EXPECT_NE(lines[7].find("processor(s), type "), std::string::npos);
        EXPECT_NE(lines[8].find("% memory in use."), std::string::npos);
        EXPECT_EQ(Count(text, "Exception handler called in"), 1u);  // one report even when two threads crashed
        const bool accessViolation = c.code == 0xC0000005u;
        // Only the cases with code 0xC0000005 (the null write and the two threads) name a written
        // location; the overflow shares SIGSEGV but not that code.
        EXPECT_EQ(Count(text, "Write to location 00000000 caused an access violation."), accessViolation ? 1u : 0u);
        EXPECT_NE(text.find("\r\nContext:\r\nRDI:    0x"), std::string::npos);
        EXPECT_NE(text.find("\r\nBytes at CS:EIP:\r\n"), std::string::npos);
        // An overflowed stack pointer lies below the stack: the dump is empty.
        EXPECT_NE(text.find(c.how == Crash::StackOverflow ? "\r\n\r\nStack:\r\n" : "\r\n\r\nStack:\r\n0x"),
                  std::string::npos);
        // The executable appears as the first module in a crash report too.
        EXPECT_NE(text.find("Module 1\r\n" + std::string(exe) + "\r\n"), std::string::npos);
    }
}

__attribute__((no_sanitize("undefined"))) __attribute__((noinline)) void ReadFrom(uintptr_t address) {
    // Reading through a volatile pointer makes the load happen at this address, so the report
    // names a read, not a write.
    volatile int* volatile p = reinterpret_cast<int*>(address);
    g_sink = *p;
}

// A fault the kernel raised names the address that faulted; the same signal
// sent by another process names its sender and no address at all (its bytes
// where the address would be are the sender's process id).
TEST(CrashHandlerTest, AFaultNamesItsAddressASentSignalItsSender) {
    // An address below the first page, expected to be unmapped; the report prints it padded to
    // eight hex digits.
    constexpr uintptr_t kUnmapped = 0x2468;
    CTempDir faultDir("fault");
    pid_t pid = fork();
    if (pid == 0) {
        CCrashHandler::Install(faultDir.Path().c_str());
        ReadFrom(kUnmapped);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    const std::string fault = Slurp(faultDir.Path() / "ERRORLOG.TXT");
    EXPECT_NE(fault.find(" caused an Access Violation (0xc0000005) \r\n"), std::string::npos) << fault.substr(0, 300);
    EXPECT_EQ(Count(fault, "\r\nRead from location 00002468 caused an access violation.\r\n"), 1u);

    CTempDir sentDir("sent");
    int ready[2];
    // The child writes one byte after Install; the parent sends the signal only after reading it,
    // so the handler is in place when the signal comes.
    ASSERT_EQ(pipe(ready), 0);
    pid = fork();
    if (pid == 0) {
        CCrashHandler::Install(sentDir.Path().c_str());
        (void)!write(ready[1], "r", 1);
        // The child waits only for the signal, so the report can come only from kill, not from a
        // fault.
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the sent signal still ends the process";
    const std::string sent = Slurp(sentDir.Path() / "ERRORLOG.TXT");
    const auto lines = Lines(sent);
    ASSERT_GT(lines.size(), 20u);
    // The sender is this test process, so its pid and user id are the ones expected in the first
    // line.
    const std::string sender = " received SIGSEGV from process " + std::to_string(getpid()) + ", user " +
                               std::to_string(getuid()) + " ";
    EXPECT_NE(lines[0].find(sender), std::string::npos) << lines[0];
    // The report must contain no "location" line at all, read or write.
    EXPECT_EQ(sent.find("location"), std::string::npos) << "no fault address for a signal that was sent";
    EXPECT_EQ(sent.find("Access Violation"), std::string::npos);
    EXPECT_NE(sent.find("\r\nContext:\r\nRDI:    0x"), std::string::npos) << "where the program was still shows";
}

// A thread a library starts (a bare pthread here, as a sound library's own)
// and that overflows its stack in our callback: without an alternate stack
// the handler cannot run and no report is written; given one from inside the
// callback, or started through our thread creator, it is reported.
// Whether a thread starts with an alternate stack of its own (the address
// sanitizer's runtime gives every thread one): then no thread is bare.
bool ThreadsStartWithAnAltStack() {
    bool has = false;
    // Probes a freshly started thread, since what counts is what a new thread gets, not what the
    // main thread has.
    std::thread([&] { has = CCrashHandler::ThreadHasAltStack(); }).join();
    return has;
}

TEST(CrashHandlerTest, StackOverflowOnALibrarysThreadIsReportedOnceItHasOurStack) {
    enum class Start { Bare, GivenInCallback, ThroughOurCreator };
    for (const Start how : {Start::Bare, Start::GivenInCallback, Start::ThroughOurCreator}) {
        // When every thread starts with an alternate stack, no thread can be bare, so that case is
        // skipped.
        if (how == Start::Bare && ThreadsStartWithAnAltStack()) continue;
        SCOPED_TRACE(static_cast<int>(how));
        CTempDir dir("library" + std::to_string(static_cast<int>(how)));
        const pid_t pid = fork();
        if (pid == 0) {
            CCrashHandler::Install(dir.Path().c_str());
            // The start routine is a captureless lambda converted to a pthread function pointer,
            // so what it uses must be static; mode is set before the thread starts.
            static CCrashHandler::CLibraryThreadStack stack;
            static Start mode;
            mode = how;
            auto callback = [](void*) -> void* {
                if (mode == Start::GivenInCallback) stack.UseOnThisThread();
                // Exit code 97 marks a thread that should have had an alternate stack but lacks
                // one, keeping that apart from a real overflow.
                if (mode != Start::Bare && !CCrashHandler::ThreadHasAltStack()) _exit(97);
                g_sink = Recurse(0);
                return nullptr;
            };
            pthread_t thread;
            const int started = how == Start::ThroughOurCreator
                                    ? CCrashHandler::CreateGuardedThread(&thread, nullptr, callback, nullptr)
                                    : pthread_create(&thread, nullptr, callback, nullptr);
            // 96 marks a thread that failed to start, 99 a recursion that returned; neither is a
            // signal, so the status assertion fails.
            if (started != 0) _exit(96);
            pthread_join(thread, nullptr);
            _exit(99);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const std::string text = Slurp(dir.Path() / "ERRORLOG.TXT");
        if (how == Start::Bare) {
            // With no alternate stack the overflow kills the process before a report is written.
            EXPECT_TRUE(text.empty()) << "a thread without our stack cannot report its overflow";
        } else {
            EXPECT_NE(text.find(" caused a Stack Overflow (0xc00000fd) \r\n"), std::string::npos) << text.substr(0, 200);
        }
    }
}

// A second thread asking for a stack that is taken keeps none rather than share it.
TEST(CrashHandlerTest, ALibraryThreadStackServesOneThreadOnly) {
    if (ThreadsStartWithAnAltStack()) GTEST_SKIP() << "every thread has an alternate stack of its own here";
    CCrashHandler::CLibraryThreadStack stack;
    // Each starts at the value the test rejects, so a thread that never ran still fails.
    bool first = false, second = true;
    std::thread([&] {
        stack.UseOnThisThread();
        first = CCrashHandler::ThreadHasAltStack();
        std::thread([&] {
            stack.UseOnThisThread();
            second = CCrashHandler::ThreadHasAltStack();
        }).join();
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);  // the stack goes before this thread does
    }).join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

// JACK's own process thread runs the host's buffer switch: an overflow there
// (the switch recursing without end) writes the report.
TEST(CrashHandlerTest, StackOverflowOnJacksProcessThreadWritesTheReport) {
    if (!HaveTool("jackd jack_lsp jack_wait")) GTEST_SKIP() << "jackd, jack_lsp or jack_wait missing (tools/setup-debian.sh installs them)";
    CTempDir dir("jack");
    // Points this environment variable at a file in the temporary directory for the child's driver
    // setup; it is unset at the end.
    setenv("VELMORA_REGISTRY_FILE", (dir.Path() / "registry").c_str(), 1);
    CJackServer jack;
    ASSERT_TRUE(jack.Start((dir.Path() / "jackd.log").string(), 256)) << jack.Log();
    const pid_t pid = fork();
    if (pid == 0) {
        CCrashHandler::Install(dir.Path().c_str());
        AsioJackRegisterClass();
        IAsioDriver* driver = nullptr;
        // Failure to create or initialise the driver exits with 96, not a signal.
        if (CoCreateInstance(kJackAsioClsid, nullptr, CLSCTX_INPROC_SERVER, kJackAsioClsid,
                             reinterpret_cast<void**>(&driver)) != S_OK ||
            !driver->init(nullptr))
            _exit(96);
        long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
        driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity);
        ASIOBufferInfo out;
        out.isInput = ASIOFalse;
        out.channelNum = 0;
        // The driver calls bufferSwitch on JACK's process thread, so the recursion and the
        // overflow happen there.
        static ASIOCallbacks callbacks{};
        callbacks.bufferSwitch = [](long, ASIOBool) { g_sink = Recurse(0); };
        if (driver->createBuffers(&out, 1, preferred, &callbacks) != ASE_OK || driver->start() != ASE_OK) _exit(95);
        // If no overflow comes within a minute, the child exits with 99 and the status assertion
        // fails.
        sleep(60);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << jack.Log();
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string text = Slurp(dir.Path() / "ERRORLOG.TXT");
    EXPECT_NE(text.find(" caused a Stack Overflow (0xc00000fd) \r\n"), std::string::npos) << text.substr(0, 200);
    unsetenv("VELMORA_REGISTRY_FILE");
}

TEST(CrashHandlerTest, NoReportInAReadOnlyDirectory) {
    CTempDir dir("readonly");
    // No write bit for anyone, so the report file cannot be created in this directory.
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // dropRights makes a child run as root give up root, so the mode bits bind it too.
    const int status = RunChild(Crash::Segv, dir.Path(), true);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    // The crash still ends the child with its signal even though no report could be written.
    EXPECT_FALSE(fs::exists(dir.Path() / "ERRORLOG.TXT"));
}

}  // namespace
