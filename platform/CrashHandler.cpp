/*
 * Writes a one-time crash report when the process takes SIGSEGV, SIGBUS, SIGFPE, SIGILL or
 * SIGABRT, then lets the signal end the process with its default action. Install gathers the
 * paths, user name, time zone and system figures into fixed globals ahead of time, and installs
 * OnSignal on an alternate stack. Inside the handler the code formats with its own printf subset,
 * reads memory through process_vm_readv and parses /proc/self/maps into fixed buffers. Only the
 * first crashing thread writes the report, through the buffered CReportFile: the exception name,
 * registers, code bytes, a raw stack dump and an ELF module list. Threads other than the
 * installing one get an alternate stack only through CThreadGuard, CreateGuardedThread or
 * CLibraryThreadStack.
 */
#include "platform/CrashHandler.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

// Signals routed to OnSignal; g_previous is indexed in parallel with this array, so Install and
// Uninstall must walk it in the same order.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackBytes = 64 * 1024;
// Upper bound on the 32-bit words WriteStack dumps, so a deep stack still gives a report of
// bounded size.
constexpr int kMaxStackWords = 3072;
constexpr int kCodeBytes = 128;

// Report-once flag: armed by Install; the first crashing thread takes it.
enum : int { kIdle, kArmed, kWriting, kDone };
// Install moves kIdle to kArmed, one handler moves kArmed to kWriting by compare-exchange, and
// kDone follows the report; a handler that finds any other state writes nothing.
std::atomic<int> g_state{kIdle};

// Gathered by Install, read by the handler.
char g_exePath[520] = "Unknown";
char g_programName[520] = "Unknown";
char g_reportPath[1040] = "ERRORLOG.TXT";
char g_userName[198] = "Unknown";
long g_timezoneOffset = 0;  // seconds east of UTC
int g_processors = 1;
long g_pageSize = 4096;
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
bool g_installed = false;
alignas(16) char g_mainAltStack[kAltStackBytes];
// The program's own version record (a module's strings hold at most 197 characters).
char g_ownPath[520] = "";
char g_ownProduct[199] = "";
char g_ownDescription[199] = "";
uint16_t g_ownVersion[4] = {0, 0, 0, 0};

size_t Length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Copies at most size - 1 bytes and always terminates, so with size 8 "Unknown-user" becomes
// "Unknown"; size must be at least 1.
void CopyText(char* dst, size_t size, const char* src) {
    size_t i = 0;
    for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// Reads our own memory without faulting: false when any byte is unmapped.
bool ReadMemory(uintptr_t address, void* out, size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // A partial read counts as failure, so a range that runs into an unmapped page returns false
    // even when its first bytes are readable.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// ---- formatting without the C library's locks ----

struct Out {
    char* buf;
    size_t size;
    size_t len = 0;
    // Stops storing once one byte is left, keeping room for the terminator FormatV writes; with
    // size 0 nothing is ever stored.
    void Put(char c) {
        if (len + 1 < size) buf[len++] = c;
    }
};

// Builds digits least significant first (24 slots cover the 20 decimal digits of the largest
// 64-bit value), then pads the field, sign included, to width: -7 at width 4 gives "  -7", with
// zero "-007", with left "-7  ".
void PutNumber(Out& out, uint64_t value, bool negative, unsigned base, int width, bool left, bool zero) {
    char digits[24];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value);
    const int total = n + (negative ? 1 : 0);
    if (!left && !zero)
        for (int i = total; i < width; ++i) out.Put(' ');
    if (negative) out.Put('-');
    if (!left && zero)
        for (int i = total; i < width; ++i) out.Put('0');
    while (n) out.Put(digits[--n]);
    if (left)
        for (int i = total; i < width; ++i) out.Put(' ');
}

// Handles a printf subset: flags '-' and '0', a decimal width, any run of 'l' (one or more reads a
// 64-bit argument, so "%lu" takes an unsigned long long), and the conversions d, u, x, s, c and %.
// Returns the stored length, at most size - 1.
size_t FormatV(char* buf, size_t size, const char* f, va_list args) {
    Out out{buf, size};
    for (; *f; ++f) {
        if (*f != '%') {
            out.Put(*f);
            continue;
        }
        ++f;
        bool left = false, zero = false;
        // Flags may repeat in any order; '-' wins over '0' because PutNumber tests left first.
        for (; *f == '-' || *f == '0'; ++f) (*f == '-' ? left : zero) = true;
        int width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + (*f - '0');
        int longs = 0;
        for (; *f == 'l'; ++f) ++longs;
        switch (*f) {
            case 'd': {
                const int64_t v = longs ? va_arg(args, long long) : va_arg(args, int);
                // Negating in unsigned arithmetic gives the magnitude of the most negative value
                // without signed overflow.
                PutNumber(out, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), v < 0, 10,
                          width, left, zero);
                break;
            }
            case 'u':
            case 'x': {
                const uint64_t v = longs ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
                PutNumber(out, v, false, *f == 'x' ? 16 : 10, width, left, zero);
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                const int n = static_cast<int>(Length(s));
                if (!left)
                    for (int i = n; i < width; ++i) out.Put(' ');
                for (const char* p = s; *p; ++p) out.Put(*p);
                if (left)
                    for (int i = n; i < width; ++i) out.Put(' ');
                break;
            }
            case 'c':
                out.Put(static_cast<char>(va_arg(args, int)));
                break;
            case '%':
                out.Put('%');
                break;
            // A conversion letter not listed here is dropped from the output.
            default:
                if (!*f) --f;  // a lone '%' at the end
                break;
        }
    }
    if (size) buf[out.len] = 0;
    return out.len;
}

// ---- the process's mappings, read line by line from /proc/self/maps ----

struct Mapping {
    uintptr_t start, end, offset;
    char perms[5];
    const char* path;  // empty for anonymous mappings
};

// Reads lowercase hex digits, as /proc/self/maps prints them, leaving p on the first other
// character; an empty run yields 0.
uintptr_t ParseHex(const char*& p) {
    uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else break;
    }
    return v;
}

// Expects "start-end perms offset dev inode path" and returns false only when the '-' or the space
// after the range is missing. m.path points into line; callers test path[0] == '/' to tell files
// from anonymous mappings and bracketed names such as "[stack]".
bool ParseMapping(char* line, Mapping& m) {
    const char* p = line;
    m.start = ParseHex(p);
    if (*p++ != '-') return false;
    m.end = ParseHex(p);
    if (*p++ != ' ') return false;
    // A short line fills the missing permission characters with '-' instead of reading past the
    // terminator.
    for (int i = 0; i < 4; ++i) m.perms[i] = *p ? *p++ : '-';
    m.perms[4] = 0;
    while (*p == ' ') ++p;
    m.offset = ParseHex(p);
    for (int field = 0; field < 2; ++field) {  // device and inode
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    m.path = p;
    return true;
}

// Calls visit(mapping) for each line; stops early when it returns false.
template <typename Visit>
void ForEachMapping(Visit visit) {
    // Parses each complete line in place in a static buffer, so a Mapping's path is valid only
    // during its visit call and callers copy what they keep; visit must not call ForEachMapping
    // itself, as both would share the buffer.
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char buf[8192];
    size_t have = 0;
    for (;;) {
        // One byte is held back, so have reaching sizeof buf - 1 means the buffer holds a line
        // with no newline yet.
        const ssize_t n = read(fd, buf + have, sizeof buf - 1 - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t at = 0;
        for (;;) {
            char* nl = static_cast<char*>(memchr(buf + at, '\n', have - at));
            if (!nl) break;
            *nl = 0;
            Mapping m;
            if (ParseMapping(buf + at, m) && !visit(m)) {
                close(fd);
                return;
            }
            at = static_cast<size_t>(nl - buf) + 1;
        }
        // Moves the unfinished last line to the front so the next read completes it.
        memmove(buf, buf + at, have - at);
        have -= at;
        if (have == sizeof buf - 1) have = 0;  // a line longer than the buffer is skipped
    }
    close(fd);
}

// Returns the part after the last '/', or the whole path when it has none: "/usr/lib/libc.so.6"
// gives "libc.so.6".
const char* BaseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

// ---- the report ----

struct Registers {
    // Named after the x86-64 registers; all stay zero on other targets.
    uint64_t di = 0, si = 0, ax = 0, bx = 0, cx = 0, dx = 0, ip = 0, bp = 0, flags = 0, sp = 0;
    uint32_t cs = 0, ss = 0;
    bool write = false;
};

// context is the ucontext_t the kernel passes to an SA_SIGINFO handler.
Registers RegistersOf(const void* context) {
    Registers r;
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    const greg_t* g = uc->uc_mcontext.gregs;
    r.di = static_cast<uint64_t>(g[REG_RDI]);
    r.si = static_cast<uint64_t>(g[REG_RSI]);
    r.ax = static_cast<uint64_t>(g[REG_RAX]);
    r.bx = static_cast<uint64_t>(g[REG_RBX]);
    r.cx = static_cast<uint64_t>(g[REG_RCX]);
    r.dx = static_cast<uint64_t>(g[REG_RDX]);
    r.ip = static_cast<uint64_t>(g[REG_RIP]);
    r.bp = static_cast<uint64_t>(g[REG_RBP]);
    r.flags = static_cast<uint64_t>(g[REG_EFL]);
    r.sp = static_cast<uint64_t>(g[REG_RSP]);
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    // REG_CSGSFS holds the code segment in its low 16 bits and the stack segment in its top 16
    // bits.
    r.cs = static_cast<uint32_t>(csgsfs & 0xFFFF);
    r.ss = static_cast<uint32_t>((csgsfs >> 48) & 0xFFFF);
    r.write = (static_cast<uint64_t>(g[REG_ERR]) & 2) != 0;  // page-fault error code: write access
#else
    (void)context;
#endif
    return r;
}

// Writes seven lines from sysinfo and /proc/self/statm; when sysinfo fails none are written.
void WriteMemoryLines(CReportFile& file) {
    struct sysinfo si;
    if (sysinfo(&si) != 0) return;
    // sysinfo counts in units of mem_unit bytes; a zero unit is taken as 1.
    const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    const uint64_t total = si.totalram * unit, avail = si.freeram * unit;
    const uint64_t swap = si.totalswap * unit, swapFree = si.freeswap * unit;
    // The user part of the address space and what this process has used of it.
    const uint64_t space = sizeof(void*) == 8 ? 0x7FFFFFFFF000ull : 0xC0000000ull;
    uint64_t used = 0;
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[64];
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            // Only statm's first field, the total program size in pages, is parsed, then scaled to
            // bytes by the page size Install recorded.
            for (const char* p = buf; *p >= '0' && *p <= '9'; ++p) used = used * 10 + static_cast<uint64_t>(*p - '0');
            used *= static_cast<uint64_t>(g_pageSize);
        }
        close(fd);
    }
    // Rounds up to whole megabytes: 1 byte and 1048576 bytes both give 1, 1048577 gives 2.
    auto mb = [](uint64_t v) { return static_cast<unsigned long long>((v + 0xFFFFF) >> 20); };
    // With 8 GiB total and 2 GiB free this prints 75%; a zero total prints 0% rather than
    // dividing.
    file.Printf("%d%% memory in use.\r\n", total ? static_cast<int>((total - avail) * 100 / total) : 0);
    file.Printf("%lu MBytes physical memory.\r\n", mb(total));
    file.Printf("%lu MBytes physical memory free.\r\n", mb(avail));
    file.Printf("%lu MBytes paging file.\r\n", mb(swap));
    file.Printf("%lu MBytes paging file free.\r\n", mb(swapFree));
    file.Printf("%lu MBytes user address space.\r\n", mb(space));
    file.Printf("%lu MBytes user address space free.\r\n", mb(used < space ? space - used : 0));
}

// Named only for signals sent by another process, where no exception name is printed.
const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "a signal";
    }
}

int ProcessorType() {
#if defined(__x86_64__)
    return 8664;
#elif defined(__i386__)
    return 586;
#elif defined(__aarch64__)
    return 0xAA64;
#else
    return 0;
#endif
}

// Runs on the alternate stack inside OnSignal once the state flag is taken; the report goes to
// g_reportPath as Install built it, and a file that cannot be opened means no report at all.
void WriteReport(int signal, const siginfo_t* info, const void* context) {
    CReportFile file;
    if (!file.Open(g_reportPath)) return;  // read-only directory: no report
    const Registers r = RegistersOf(context);
    // Only a signal the kernel raised for a fault carries a fault address; in
    // a sent one the same bytes hold the sender's process and user.
    const bool raisedByFault = info && info->si_code > 0;
    // A signal this process sent to itself, as raise or abort do, is not counted as sent by
    // another and is reported under its exception name.
    const bool sentByOther = info && info->si_code <= 0 && info->si_pid != getpid();
    const uintptr_t fault = raisedByFault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    // Treats a segmentation fault within 64 KiB of the stack pointer, on either side, as a stack
    // overflow: with sp 0x7ffd1000 and fault 0x7ffc8000, fault + 65536 is 0x7ffd8000, above sp, so
    // the code becomes a Stack Overflow.
    const bool overflow = raisedByFault && signal == SIGSEGV && r.sp && fault + 65536 > r.sp && fault < r.sp + 65536;
    const uint32_t code = CCrashHandler::ExceptionCodeOf(signal, info ? info->si_code : 0, overflow);

    char module[520];
    // Stays "Unknown" when no mapping holds the instruction pointer or the one that does is not a
    // file.
    CopyText(module, sizeof module, "Unknown");
    ForEachMapping([&](const Mapping& m) {
        if (r.ip < m.start || r.ip >= m.end) return true;
        if (m.path[0] == '/') CopyText(module, sizeof module, BaseName(m.path));
        return false;
    });

    if (sentByOther) {
        file.Printf("%s received %s from process %d, user %u \r\n", g_programName, SignalName(signal),
                    static_cast<int>(info->si_pid), static_cast<unsigned>(info->si_uid));
    } else {
        file.Printf("%s caused %s (0x%08x) \r\n", g_programName, CCrashHandler::GetExceptionName(code), code);
    }
    file.Printf("in module %s at %04x:%08lx.\r\n\r\n", module, r.cs, static_cast<unsigned long long>(r.ip));
    file.Printf("Exception handler called in %s.\r\n", CCrashHandler::kHandlerName);
    file.WriteText("Error occurred at ");
    // Uses the UTC offset captured at Install rather than looking it up now.
    file.WriteFileTime(time(nullptr));
    file.WriteText("\r\n");
    file.Printf("%s, run by %s\r\n", g_exePath, g_userName);
    struct utsname un;
    if (uname(&un) == 0) {
        // Keeps the leading numeric parts of the kernel release: "5.15.0-91-generic" gives 5.15.0,
        // and "6.1" gives 6.1.0 because a missing part stays zero.
        unsigned v[3] = {0, 0, 0};
        const char* p = un.release;
        for (int i = 0; i < 3 && *p; ++i) {
            for (; *p >= '0' && *p <= '9'; ++p) v[i] = v[i] * 10 + static_cast<unsigned>(*p - '0');
            if (*p == '.') ++p;
            else break;
        }
        file.Printf("Operating system: %s %u.%u.%u\r\n", un.sysname, v[0], v[1], v[2]);
    } else {
        file.WriteText("Operating system: Unknown\r\n");
    }
    file.Printf("%dprocessor(s), type %d\r\n", g_processors, ProcessorType());
    WriteMemoryLines(file);
    // Only a kernel-raised segmentation fault not classed as a stack overflow maps to an Access
    // Violation, so only that case prints this line.
    if (raisedByFault && code == 0xC0000005u) {
        file.Printf("%s location %08lx caused an access violation.\r\n", r.write ? "Write to" : "Read from",
                    static_cast<unsigned long long>(fault));
    }
    file.WriteText("\r\nContext:\r\n");
    file.Printf("RDI:    0x%08lx  RSI: 0x%08lx  RAX:   0x%08lx\r\n", r.di, r.si, r.ax);
    file.Printf("RBX:    0x%08lx  RCX: 0x%08lx  RDX:   0x%08lx\r\n", r.bx, r.cx, r.dx);
    file.Printf("RIP:    0x%08lx  RBP: 0x%08lx  SegCs: 0x%08x\r\n", r.ip, r.bp, r.cs);
    file.Printf("EFlags: 0x%08lx  RSP: 0x%08lx  SegSs: 0x%08x\r\n", r.flags, r.sp, r.ss);
    file.WriteText("\r\nBytes at CS:EIP:\r\n");
    for (int i = 0; i < kCodeBytes; ++i) {
        uint8_t b;
        if (ReadMemory(static_cast<uintptr_t>(r.ip) + static_cast<uintptr_t>(i), &b, 1)) {
            file.Printf("%02x ", b);
        } else {
            file.WriteText("?? ");
        }
    }
    // The dump runs from sp up to the end of the mapping holding it; with no such mapping base
    // stays 0 and WriteStack prints only its header.
    uintptr_t stackBase = 0;
    ForEachMapping([&](const Mapping& m) {
        if (r.sp < m.start || r.sp >= m.end) return true;
        stackBase = m.end;
        return false;
    });
    CCrashHandler::WriteStack(file, static_cast<uintptr_t>(r.sp), stackBase);
    CCrashHandler::WriteModuleList(file);
    file.Close();
}

// Sets stack as the calling thread's alternate signal stack; sigaltstack is per thread, so each
// thread needs its own call for the handler to run off its normal stack.
void UseAltStack(void* stack) {
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = stack;
    ss.ss_size = kAltStackBytes;
    sigaltstack(&ss, nullptr);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
    // Saved because the report's system calls overwrite errno, and the interrupted code may still
    // read it when a handler returns.
    const int savedErrno = errno;
    int expected = kArmed;
    if (g_state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
        WriteReport(signal, info, context);
        g_state.store(kDone, std::memory_order_release);
    } else {
        // Another thread is writing: let it finish before this one ends the process.
        for (int i = 0; i < 10000 && g_state.load(std::memory_order_acquire) == kWriting; ++i) {
            const timespec ms{0, 1000000};
            nanosleep(&ms, nullptr);
        }
    }
    // Restoring the default action first makes the repeated signal end the process instead of
    // entering this handler again.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    errno = savedErrno;
    // A signal that was sent (kill, raise, abort) is sent again; a fault
    // returns to its instruction and faults again, now without us.
    if (!info || info->si_code <= 0 || signal == SIGABRT) raise(signal);
}

}  // namespace

// ---- CReportFile ----

bool CReportFile::Open(const char* path) {
    // Closing first flushes and releases a file left open by an earlier Open; O_TRUNC discards any
    // previous report and O_SYNC makes each write reach the device before it returns.
    Close();
    m_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
    m_length = 0;
    return m_fd >= 0;
}

void CReportFile::Close() {
    if (m_fd < 0) return;
    Flush();
    close(m_fd);
    m_fd = -1;
}

// Retries only when interrupted; any other failure or a zero-byte write abandons the rest, and the
// buffer is emptied either way.
void CReportFile::Flush() {
    const char* p = m_buffer;
    size_t left = static_cast<size_t>(m_length);
    while (left && m_fd >= 0) {
        const ssize_t n = write(m_fd, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    m_length = 0;
}

// Flushes first once more than kFlushAbove bytes are pending and clamps each piece to kMaxAppend,
// so m_buffer must hold kFlushAbove + kMaxAppend bytes for the copy to stay inside it.
void CReportFile::Append(const char* text, size_t length) {
    if (m_length > kFlushAbove) Flush();
    if (length > kMaxAppend) length = kMaxAppend;
    memcpy(m_buffer + m_length, text, length);
    m_length += static_cast<int32_t>(length);
}

void CReportFile::Printf(const char* format, ...) {
    // The extra byte is for the terminator FormatV writes, so at most kMaxAppend characters reach
    // Append and longer output is cut short.
    char text[kMaxAppend + 1];
    va_list args;
    va_start(args, format);
    const size_t n = FormatV(text, sizeof text, format, args);
    va_end(args);
    Append(text, n);
}

void CReportFile::WriteChar(char c) { Append(&c, 1); }

// Prints month/day/year and a 24-hour time, with no zero padding in the date part.
void CReportFile::WriteFileTime(int64_t unixSeconds) {
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const int64_t local = unixSeconds + g_timezoneOffset;
    int64_t days = local / 86400;
    int64_t secs = local % 86400;
    // Division truncates toward zero, so a negative local time moves to the previous day: -1
    // becomes day -1 at 86399 seconds, printed as month 12, day 31 of 1969 at 23:59:58.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Counting years from March puts each leap day at a year's end; era is a 400-year block of
    // 146097 days, doe the day in it, yoe the year in it, mp the month from March. Second 0 gives
    // era 4, doe 135080, yoe 369, doy 306, mp 10, so month 1, day 1, year 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    // The file-system clock keeps seconds in steps of two.
    Printf("%d/%d/%d %02d:%02d:%02d", month, day, year, static_cast<int>(secs / 3600),
           static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60 / 2 * 2));
}

// ---- CCrashHandler ----

bool CCrashHandler::Install(const char* reportDirectory) {
    // The handler prints only what is gathered here, outside signal context; readlink does not
    // terminate its result, hence the explicit zero.
    const ssize_t n = readlink("/proc/self/exe", g_exePath, sizeof g_exePath - 1);
    if (n > 0) {
        g_exePath[n] = 0;
    } else {
        CopyText(g_exePath, sizeof g_exePath, "Unknown");
    }
    CopyText(g_programName, sizeof g_programName, BaseName(g_exePath));
    // Cuts the name at its last dot, so "tool.bin" is reported as "tool"; dots in directory names
    // are never seen because only the base name is searched.
    if (char* dot = strrchr(g_programName, '.')) *dot = 0;
    // reportDirectory names a directory; when null the executable's directory is used, and if that
    // path has no slash the bare report name is relative to the current directory.
    if (reportDirectory) {
        CopyText(g_reportPath, sizeof g_reportPath, reportDirectory);
    } else {
        CopyText(g_reportPath, sizeof g_reportPath, g_exePath);
        char* slash = strrchr(g_reportPath, '/');
        if (slash) {
            *slash = 0;
        } else {
            g_reportPath[0] = 0;
        }
    }
    if (g_reportPath[0]) {
        const size_t len = Length(g_reportPath);
        // Adds '/' only when there is room and none is there: "/opt/app/bin" and "/opt/app/bin/"
        // both become "/opt/app/bin/" before kReportName is appended.
        if (len + 1 < sizeof g_reportPath && g_reportPath[len - 1] != '/') {
            g_reportPath[len] = '/';
            g_reportPath[len + 1] = 0;
        }
    }
    const size_t len = Length(g_reportPath);
    CopyText(g_reportPath + len, sizeof g_reportPath - len, kReportName);

    char pwbuf[1024];
    passwd pw;
    passwd* found = nullptr;
    // Looks up the real user id in the password database; on any failure "Unknown" stays.
    if (getpwuid_r(getuid(), &pw, pwbuf, sizeof pwbuf, &found) == 0 && found && found->pw_name) {
        CopyText(g_userName, sizeof g_userName, found->pw_name);
    }
    const time_t now = time(nullptr);
    tm local;
    // The offset is fixed at this moment; a later change of local offset does not reach the
    // report.
    if (localtime_r(&now, &local)) g_timezoneOffset = local.tm_gmtoff;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    g_processors = cpus > 0 ? static_cast<int>(cpus) : 1;
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) g_pageSize = page;

    // Only the calling thread gets g_mainAltStack; any other thread needs one of the per-thread
    // helpers below.
    UseAltStack(g_mainAltStack);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    bool ok = true;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        // Original handlers are saved only on the first Install, so a second Install never records
        // OnSignal as the handler Uninstall restores; ok turns false if any call fails, yet every
        // signal is still attempted.
        ok = sigaction(kSignals[i], &sa, g_installed ? nullptr : &g_previous[i]) == 0 && ok;
    }
    g_installed = true;
    // Armed only after every global is filled, so a handler that runs sooner writes no report.
    g_state.store(kArmed, std::memory_order_release);
    return ok;
}

// A readlink failure leaves g_ownPath empty, which WriteModuleList treats as no match; null
// strings become empty and a null version becomes 0.0.0.0.
void CCrashHandler::SetProgramVersion(const char* product, const char* description, const uint16_t version[4]) {
    const ssize_t n = readlink("/proc/self/exe", g_ownPath, sizeof g_ownPath - 1);
    g_ownPath[n > 0 ? n : 0] = 0;
    CopyText(g_ownProduct, sizeof g_ownProduct, product ? product : "");
    CopyText(g_ownDescription, sizeof g_ownDescription, description ? description : "");
    for (int i = 0; i < 4; ++i) g_ownVersion[i] = version ? version[i] : 0;
}

void CCrashHandler::Uninstall() {
    // Puts back the handlers saved by the first Install; does nothing when Install has not run.
    if (!g_installed) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

// Gives the constructing thread its own alternate stack for the guard's lifetime; if allocation
// fails the thread runs without one and the destructor does nothing.
CCrashHandler::CThreadGuard::CThreadGuard() {
    m_stack = new (std::nothrow) char[kAltStackBytes];
    if (m_stack) UseAltStack(m_stack);
}

CCrashHandler::CThreadGuard::~CThreadGuard() {
    if (!m_stack) return;
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    // Disabled before it is freed so no later signal is delivered onto released memory.
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    delete[] static_cast<char*>(m_stack);
}

CCrashHandler::CLibraryThreadStack::CLibraryThreadStack() : m_stack(new (std::nothrow) char[kAltStackBytes]) {}

CCrashHandler::CLibraryThreadStack::~CLibraryThreadStack() { delete[] static_cast<char*>(m_stack); }

void CCrashHandler::CLibraryThreadStack::UseOnThisThread() {
    if (!m_stack || ThreadHasAltStack()) return;
    // The exchange lets one caller win even when threads race; every later caller returns with no
    // stack from this object.
    if (__atomic_exchange_n(&m_given, true, __ATOMIC_ACQ_REL)) return;  // another thread has it
    UseAltStack(m_stack);
}

// Behaves like pthread_create but runs function inside a CThreadGuard, so the new thread has an
// alternate stack while function runs.
int CCrashHandler::CreateGuardedThread(pthread_t* thread, const pthread_attr_t* attr, void* (*function)(void*),
                                       void* arg) {
    struct Start {
        void* (*function)(void*);
        void* arg;
    };
    // Allocated on the heap because the new thread may read it after this function has returned.
    auto* start = new (std::nothrow) Start{function, arg};
    if (!start) return ENOMEM;
    const int result = pthread_create(
        thread, attr,
        [](void* p) -> void* {
            // Copied and freed before function runs, so the record is released however long the
            // thread lives.
            const Start s = *static_cast<Start*>(p);
            delete static_cast<Start*>(p);
            CThreadGuard guard;
            return s.function(s.arg);
        },
        start);
    // On failure the thread never starts, so the record is freed here instead.
    if (result != 0) delete start;
    return result;
}

bool CCrashHandler::ThreadHasAltStack() {
    stack_t current;
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

// Maps a signal and its si_code to a code GetExceptionName can name; a signal not listed gives 0,
// which prints as an Unknown exception type.
uint32_t CCrashHandler::ExceptionCodeOf(int signal, int code, bool stackOverflow) {
    switch (signal) {
        case SIGSEGV:
            return stackOverflow ? 0xC00000FDu : 0xC0000005u;
        case SIGBUS:
            return code == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return 0xC0000094u;
                case FPE_INTOVF: return 0xC0000095u;
                case FPE_FLTDIV: return 0xC000008Eu;
                case FPE_FLTOVF: return 0xC0000091u;
                case FPE_FLTUND: return 0xC0000093u;
                case FPE_FLTRES: return 0xC000008Fu;
                case FPE_FLTINV: return 0xC0000090u;
                case FPE_FLTSUB: return 0xC000008Cu;
                // An FPE code not listed falls back to a Float Invalid Operation.
                default: return 0xC0000090u;
            }
        case SIGILL:
            return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
        case SIGABRT:
            return 0x40000015u;  // the code a fatal application exit (abort) raises
        default:
            return 0;
    }
}

// Each name carries its article for use after "caused"; any code not listed gives an Unknown
// exception type.
const char* CCrashHandler::GetExceptionName(uint32_t code) {
    switch (code) {
        case 0x40010005u: return "a Control-C";
        case 0x40010008u: return "a Control-Break";
        case 0x40000015u: return "an Abort";
        case 0x80000002u: return "a Datatype Misalignment";
        case 0x80000003u: return "a Breakpoint";
        case 0xC0000005u: return "an Access Violation";
        case 0xC0000006u: return "an In Page Error";
        case 0xC0000017u: return "a No Memory";
        case 0xC000001Du: return "an Illegal Instruction";
        case 0xC0000025u: return "a Noncontinuable Exception";
        case 0xC0000026u: return "an Invalid Disposition";
        case 0xC000008Cu: return "a Array Bounds Exceeded";
        case 0xC000008Du: return "a Float Denormal Operand";
        case 0xC000008Eu: return "a Float Divide by Zero";
        case 0xC000008Fu: return "a Float Inexact Result";
        case 0xC0000090u: return "a Float Invalid Operation";
        case 0xC0000091u: return "a Float Overflow";
        case 0xC0000092u: return "a Float Stack Check";
        case 0xC0000093u: return "a Float Underflow";
        case 0xC0000094u: return "an Integer Divide by Zero";
        case 0xC0000095u: return "an Integer Overflow";
        case 0xC0000096u: return "a Privileged Instruction";
        case 0xC00000FDu: return "a Stack Overflow";
        case 0xC0000142u: return "a DLL Initialization Failed";
        case 0xE06D7363u: return "a Microsoft C++ Exception";
        default: return "an Unknown exception type";
    }
}

// Dumps four 32-bit words per line from address up to base or kMaxStackWords words, whichever is
// fewer: 40 bytes give 10 words in lines of 4, 4 and 2. It stops at the first line it cannot read.
void CCrashHandler::WriteStack(CReportFile& file, uintptr_t address, uintptr_t base) {
    file.WriteText("\r\n\r\nStack:\r\n");
    int words = base > address ? static_cast<int>((base - address) / 4 > kMaxStackWords ? kMaxStackWords
                                                                                        : (base - address) / 4)
                               : 0;
    for (int first = 0; first < words; first += 4) {
        const int inLine = words - first < 4 ? words - first : 4;
        uint32_t line[4];
        if (!ReadMemory(address + static_cast<uintptr_t>(first) * 4, line, static_cast<size_t>(inLine) * 4)) break;
        file.Printf("0x%08lx: ", static_cast<unsigned long long>(address + static_cast<uintptr_t>(first) * 4));
        for (int i = 0; i < inLine; ++i) file.Printf("%08x ", line[i]);
        // Nine spaces per missing word match "%08x " and keep the text column of a short last line
        // aligned.
        for (int i = inLine; i < 4; ++i) file.WriteText("         ");
        for (int i = 0; i < inLine; ++i) {
            for (int b = 0; b < 4; ++b) {
                const uint8_t c = static_cast<uint8_t>(line[i] >> (8 * b));  // memory order, lowest first
                file.WriteChar(c >= 32 && c <= 126 ? static_cast<char>(c) : '.');
            }
        }
        file.WriteText("\r\n");
    }
    file.WriteText("\r\n");
}

// Lists each ELF file mapped into the process, numbered from 1, with base, mapped size, file size
// and time, and version strings only for the program's own file.
void CCrashHandler::WriteModuleList(CReportFile& file) {
    struct Module {
        uintptr_t base = 0, end = 0;
        char path[512] = {};
    };
    // Static storage keeps this record off the signal stack; its fields are reset here because it
    // persists between calls.
    static Module current;
    current.base = current.end = 0;
    current.path[0] = 0;
    uintptr_t highest = 0;
    int number = 1;
    auto emit = [&]() {
        if (!current.path[0]) return;
        uint8_t magic[4];
        // A file mapped at offset 0 that does not start with the ELF magic, such as a data file,
        // is not listed and takes no number.
        if (!ReadMemory(current.base, magic, 4) || memcmp(magic, "\x7f" "ELF", 4) != 0) return;
        file.Printf("Module %d\r\n", number);
        file.Printf("%s\r\n", current.path);
        file.Printf("Image Base: 0x%08lx  Image Size: 0x%08lx\r\n", static_cast<unsigned long long>(current.base),
                    static_cast<unsigned long long>(current.end - current.base));
        file.Printf("Checksum:   0x%08x  Time Stamp: 0x%08x\r\n", 0u, 0u);
        int64_t size = 0;
        // mtime stays -1 when the file cannot be opened or stat fails, and then no file time is
        // printed while size stays 0.
        int64_t mtime = -1;
        const int fd = open(current.path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0) {
                size = st.st_size;
                mtime = st.st_mtime;
            }
            close(fd);
        }
        file.Printf("File Size:  %-10ld  File Time:  ", static_cast<long long>(size));
        if (mtime >= 0) file.WriteFileTime(mtime);
        file.WriteText("\r\n");
        file.WriteText("Version Information:\r\n");
        const bool own = g_ownPath[0] && strcmp(current.path, g_ownPath) == 0;
        const uint16_t none[4] = {0, 0, 0, 0};
        const uint16_t* v = own ? g_ownVersion : none;
        file.WriteText("   Company:    \r\n");
        file.Printf("   Product:    %s\r\n", own ? g_ownProduct : "");
        file.Printf("   FileDesc:   %s\r\n", own ? g_ownDescription : "");
        file.Printf("   FileVer:    %d.%d.%d.%d\r\n", v[0], v[1], v[2], v[3]);
        file.Printf("   ProdVer:    %d.%d.%d.%d\r\n", v[0], v[1], v[2], v[3]);
        file.WriteText("\r\n");
        ++number;
    };
    ForEachMapping([&](const Mapping& m) {
        const bool file_backed = m.path[0] == '/';
        // A later mapping of the same file, at or above the current end, extends the module;
        // anonymous mappings in between do not end it.
        if (file_backed && current.path[0] && strcmp(m.path, current.path) == 0 && m.start >= current.end) {
            current.end = m.end;  // further segments of the same file
            return true;
        }
        // A new module starts at a file mapping with offset 0 above every earlier base, after the
        // previous one is written.
        if (file_backed && m.offset == 0 && m.start > highest) {
            emit();
            highest = m.start;
            current.base = m.start;
            current.end = m.end;
            CopyText(current.path, sizeof current.path, m.path);
        }
        return true;
    });
    // Writes the last module, which no later mapping closed.
    emit();
}
