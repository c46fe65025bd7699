/*
 * Holds the screen saver and idle suspend off from a worker thread of its own. Hold packs the
 * wanted holds into one atomic request word that also carries a generation count, then wakes the
 * thread. Run compares that word with the last one it saw, calls Apply, and publishes the word as
 * applied. Apply turns the difference between wanted and held into calls on Buses, which keeps a
 * private session connection open while the screen saver is held and keeps logind's inhibitor only
 * through the descriptor it returns. The destructor sets the stop bit, so Run releases both holds
 * before the thread is joined.
 */
#include "platform/DesktopInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/GuardedThread.h"

namespace {

constexpr char kApplication[] = "Velmora";
constexpr char kReason[] = "A broadcast call is on air";
constexpr int kCallTimeoutMs = 5000;

// Tries the environment variable first, then $XDG_RUNTIME_DIR/bus if that path is a socket; an
// empty result makes Connect fail with "no address".
std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        const std::string path = std::string(run) + "/bus";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    // No autolaunch: starting a bus of our own would hold nothing off.
    return std::string();
}

// The default socket path is not checked here; if it is missing, Connect fails and the failure is
// noted once.
std::string SystemBusAddress() {
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) return address;
    return "unix:path=/run/dbus/system_bus_socket";
}

// A private connection: the shared one would end the process when its bus goes.
GDBusConnection* Connect(const std::string& address, std::string& why) {
    if (address.empty()) {
        why = "no address";
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // On failure the call returns null, so the caller gets a null connection with the reason in
    // why.
    if (error) {
        why = error->message;
        g_error_free(error);
    }
    return connection;
}

void Disconnect(GDBusConnection*& connection) {
    if (!connection) return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
}

// One line on stderr per kind of failure and process: a station without a
// desktop would otherwise repeat it at every call.
void NoteOnce(bool& noted, const std::string& text) {
    if (noted) return;
    noted = true;
    std::fprintf(stderr, "Velmora: %s\n", text.c_str());
}

}  // namespace

// Lives on Run's stack, so its state and noted flags last as long as the thread. A failed hold
// leaves session null or idleFd negative, so any later request that still wants it tries again,
// without a second stderr line.
struct CDesktopInhibitor::Buses {
    GDBusConnection* session = nullptr;  // open while the screen saver is held off
    uint32_t cookie = 0;
    int idleFd = -1;  // logind's inhibitor lasts as long as this is open
    bool sessionNoted = false;
    bool systemNoted = false;

    void HoldScreenSaver() {
        std::string why;
        session = Connect(SessionBusAddress(), why);
        if (!session) {
            NoteOnce(sessionNoted, "no session bus (" + why + "): the screen saver is not held off during calls");
            return;
        }
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
            "Inhibit", g_variant_new("(ss)", kApplication, kReason), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr, &error);
        // Without a cookie there is nothing to release later, so the connection is closed and
        // session stays null.
        if (!reply) {
            NoteOnce(sessionNoted, std::string("the screen saver cannot be held off: ") +
                                       (error ? error->message : "no answer"));
            if (error) g_error_free(error);
            Disconnect(session);
            return;
        }
        g_variant_get(reply, "(u)", &cookie);
        g_variant_unref(reply);
    }

    void ReleaseScreenSaver() {
        if (!session) return;
        GVariant* reply = g_dbus_connection_call_sync(
            session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
            "UnInhibit", g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
            nullptr);
        if (reply) g_variant_unref(reply);
        // Closing the connection releases it too, should the call have failed.
        Disconnect(session);
    }

    void HoldIdle() {
        std::string why;
        GDBusConnection* system = Connect(SystemBusAddress(), why);
        if (!system) {
            NoteOnce(systemNoted, "no system bus (" + why + "): idle suspend is not held off during calls");
            return;
        }
        GError* error = nullptr;
        GUnixFDList* fds = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "idle:sleep", kApplication, kReason, "block"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
        // The reply carries an index into the returned descriptor list, not a descriptor itself.
        if (reply && fds) {
            gint32 handle = -1;
            g_variant_get(reply, "(h)", &handle);
            idleFd = g_unix_fd_list_get(fds, handle, nullptr);  // our own copy
        }
        if (idleFd < 0) {
            NoteOnce(systemNoted, std::string("idle suspend cannot be held off: ") +
                                      (error ? error->message : "no inhibitor given"));
        }
        if (error) g_error_free(error);
        if (reply) g_variant_unref(reply);
        if (fds) g_object_unref(fds);
        // Only the descriptor keeps the inhibitor alive, so the system bus connection is not
        // needed after this call.
        Disconnect(system);
    }

    void ReleaseIdle() {
        if (idleFd < 0) return;
        ::close(idleFd);
        idleFd = -1;
    }
};

CDesktopInhibitor::~CDesktopInhibitor() {
    // Without a thread, Hold never took anything, so there is nothing to release.
    if (!m_thread.joinable()) return;
    m_request.fetch_or(kStop, std::memory_order_acq_rel);
    // Adding a generation makes the word differ from what Run last saw even if stop was already
    // set, so its wait returns.
    m_request.fetch_add(kGeneration, std::memory_order_acq_rel);
    m_request.notify_all();
    m_thread.join();
}

CDesktopInhibitor& CDesktopInhibitor::Process() {
    static CDesktopInhibitor s_inhibitor;
    return s_inhibitor;
}

void CDesktopInhibitor::Hold(bool screenSaver, bool idleAndSleep) {
    const uint32_t bits = (screenSaver ? kScreenSaver : 0) | (idleAndSleep ? kIdle : 0);
    // Nothing held yet and nothing wanted: no thread for it.
    if (bits == 0 && !m_threadStarted.load(std::memory_order_acquire)) return;
    // The thread starts on the first Hold that wants anything; after that, even an all-false Hold
    // goes through, so the thread releases what it holds.
    std::call_once(m_started, [this] {
        m_thread = StartGuardedThread([this] { Run(); });
        m_threadStarted.store(true, std::memory_order_release);
    });
    // Keeps the stop bit, replaces the two hold bits and adds kGeneration, so repeating the same
    // flags is still a new request. For example, 0x0B (generation 1, both held) followed by
    // Hold(true,false) becomes 0x11.
    uint32_t current = m_request.load(std::memory_order_relaxed);
    while (!m_request.compare_exchange_weak(current,
                                            ((current & ~(kScreenSaver | kIdle)) + kGeneration) | bits,
                                            std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    m_request.notify_all();
}

// Polls every 5 ms; when no thread was started, both words stay zero and the result is true at
// once.
bool CDesktopInhibitor::WaitUntilApplied(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_applied.load(std::memory_order_acquire) != m_request.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void CDesktopInhibitor::Run() {
    Buses buses;
    m_buses = &buses;
    // Starts at the request word's initial zero, so nothing is applied until a Hold changes it.
    uint32_t seen = 0;
    for (;;) {
        const uint32_t request = m_request.load(std::memory_order_acquire);
        if (request == seen) {
            // Blocks until the word differs from seen; the notify_all calls in Hold and the
            // destructor wake it.
            m_request.wait(seen, std::memory_order_acquire);
            continue;
        }
        seen = request;
        // A stop request applies nothing wanted, which releases both holds before the loop ends.
        Apply((request & kStop) ? 0 : request);
        m_applied.store(request, std::memory_order_release);
        if (request & kStop) break;
    }
    m_buses = nullptr;
}

// A hold is taken only when it is wanted and not held, and released only when it is held and not
// wanted. Applying the same word twice therefore makes no bus calls, except to retry a hold that
// failed.
void CDesktopInhibitor::Apply(uint32_t wanted) {
    Buses& b = *m_buses;
    const bool screenSaver = (wanted & kScreenSaver) != 0;
    const bool idle = (wanted & kIdle) != 0;
    if (screenSaver && !b.session) b.HoldScreenSaver();
    if (!screenSaver && b.session) b.ReleaseScreenSaver();
    if (idle && b.idleFd < 0) b.HoldIdle();
    if (!idle && b.idleFd >= 0) b.ReleaseIdle();
}
