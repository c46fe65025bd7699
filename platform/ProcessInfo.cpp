/*
 * Gives the running program's path from /proc/self/exe, and keeps the three desktop switches in
 * process-wide atomics whose combined state goes to the desktop inhibitor on each set.
 */
#include "platform/ProcessInfo.h"

#include <unistd.h>

#include <atomic>

#include "platform/DesktopInhibitor.h"

DWORD GetProgramPath(char* out, DWORD size) {
    if (!out || size == 0) return 0;
    // readlink does not terminate its result, and a result that fills the whole buffer may be cut
    // off, so it counts as not fitting. Example: size 10 and a 10-byte path give 0.
    const ssize_t n = readlink("/proc/self/exe", out, size);
    if (n <= 0 || static_cast<DWORD>(n) >= size) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

namespace {
std::atomic<int> g_screenSaver{1};
std::atomic<int> g_lowPower{1};
std::atomic<int> g_powerOff{1};
}  // namespace

// Each get and set pair shares one slot. Any set recomputes both holds from all three switches,
// not just from the one changed.
BOOL SystemParametersInfoA(UINT action, UINT param, void* pvParam, UINT /*winIni*/) {
    std::atomic<int>* slot = nullptr;
    bool set = false;
    switch (action) {
    case SPI_GETSCREENSAVEACTIVE: slot = &g_screenSaver; break;
    case SPI_SETSCREENSAVEACTIVE: slot = &g_screenSaver; set = true; break;
    case SPI_GETLOWPOWERACTIVE: slot = &g_lowPower; break;
    case SPI_SETLOWPOWERACTIVE: slot = &g_lowPower; set = true; break;
    case SPI_GETPOWEROFFACTIVE: slot = &g_powerOff; break;
    case SPI_SETPOWEROFFACTIVE: slot = &g_powerOff; set = true; break;
    default: return FALSE;
    }
    if (set) {
        // Any nonzero param counts as on.
        slot->store(param ? 1 : 0, std::memory_order_relaxed);
        // A switch turned off holds the desktop's own screen saver or idle
        // suspend off; turned on again, it lets them go.
        CDesktopInhibitor::Process().Hold(g_screenSaver.load(std::memory_order_relaxed) == 0,
                                          g_lowPower.load(std::memory_order_relaxed) == 0 ||
                                              g_powerOff.load(std::memory_order_relaxed) == 0);
        return TRUE;
    }
    if (!pvParam) return FALSE;
    *static_cast<int*>(pvParam) = slot->load(std::memory_order_relaxed);
    return TRUE;
}
