#pragma once
// A PipeWire server of the test's own, as a desktop runs it: a session bus,
// pipewire, WirePlumber linking the streams and pipewire-pulse, all with
// their runtime, state and configuration folders in the test's folder, named
// to this process (and so to the program and the peer tools) through the
// environment. It has one null sink at 48000 Hz whose monitor can be
// recorded, under the names the PulseAudio fixture uses. The program reaches
// it through PULSE_SERVER (endpoints), ALSA's `pipewire` device (WAVE, see
// WriteAlsaConfig) and PipeWire's JACK library (ASIO, JackLibraryPath).
// It and its PulseAudio face log at the level that names each stream run dry
// and each cycle a node missed.
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/PeerProcess.h"
#include "support/PollUntil.h"
#include "support/PulseServer.h"
#include "support/WallClock.h"

class CPipeWireServer {
public:
    static constexpr const char* kSink = CPulseServer::kSink;
    static constexpr const char* kMonitor = CPulseServer::kMonitor;

    CPipeWireServer() = default;
    // A server whose graph never runs a cycle shorter than `minQuantum`
    // frames, set as a user sets it: a file in the configuration folder.
    explicit CPipeWireServer(int minQuantum) : m_minQuantum(minQuantum) {}
    ~CPipeWireServer() { Stop(); }

    bool Start(const std::string& folder) {
        m_folder = folder + "/pipewire";
        const std::string runtime = m_folder + "/run";
        for (const char* sub : {"/run", "/state", "/config"})
            std::filesystem::create_directories(m_folder + sub);
        if (m_minQuantum > 0) {
            const std::string conf = m_folder + "/config/pipewire/pipewire.conf.d";
            std::filesystem::create_directories(conf);
            std::ofstream(conf + "/quantum.conf")
                << "context.properties = {\n    default.clock.min-quantum = " << m_minQuantum << "\n}\n";
        }
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const std::string bus = runtime + "/bus";
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"XDG_RUNTIME_DIR", runtime},
                 {"PIPEWIRE_RUNTIME_DIR", runtime},
                 {"XDG_STATE_HOME", m_folder + "/state"},
                 {"XDG_CONFIG_HOME", m_folder + "/config"},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus},
                 {"PULSE_RUNTIME_PATH", runtime + "/pulse"},
                 {"PULSE_SERVER", "unix:" + runtime + "/pulse/native"}})
            setenv(name.c_str(), value.c_str(), 1);
        unsetenv("PULSE_COOKIE");
        // WirePlumber does not run without a session bus (which outlives a
        // killed server).
        if (!m_bus.Running() &&
            (!m_bus.Start({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus},
                          m_folder + "/dbus.log") ||
             !WaitForFile(bus, m_bus)))
            return false;
        if (!m_pipewire.Start({"env", "PIPEWIRE_DEBUG=3", "pipewire"}, m_folder + "/pipewire.log") ||
            !WaitForFile(runtime + "/pipewire-0", m_pipewire))
            return false;
        if (!m_session.Start({"wireplumber"}, m_folder + "/wireplumber.log") ||
            !m_pulse.Start({"env", "PIPEWIRE_DEBUG=3", "pipewire-pulse"}, m_folder + "/pipewire-pulse.log"))
            return false;
        if (!PollUntil([&] { return Answers("pactl info > /dev/null 2>&1") || !m_pulse.Running(); },
                       std::chrono::seconds(30)) ||
            !m_pulse.Running())
            return false;
        // The sink is there once WirePlumber has made it the default: the
        // session manager then runs, and links and defaults can be asked of it.
        return Answers(std::string("pactl load-module module-null-sink sink_name=") + kSink +
                       " rate=48000 channels=2 > /dev/null") &&
               PollUntil(
                   [] {
                       return RunCommand("pactl get-default-sink 2>/dev/null") == std::string(kSink) + "\n";
                   },
                   std::chrono::seconds(30));
    }

    // The server dies as in a crash, with its session manager and its
    // PulseAudio face; Start brings it back on the same sockets.
    void Kill() {
        m_pulse.Kill();
        m_session.Kill();
        m_pipewire.Kill();
        for (const char* socket : {"/run/pipewire-0", "/run/pipewire-0.lock", "/run/pipewire-0-manager",
                                   "/run/pipewire-0-manager.lock", "/run/pulse/native"})
            std::filesystem::remove(m_folder + socket);
    }
    // The server stops for a while and goes on, as on a machine under load.
    void Freeze(bool frozen) { m_pipewire.Freeze(frozen); }

    void Stop() {
        m_pulse.Stop();
        m_session.Stop();
        m_pipewire.Stop();
        m_bus.Stop();
        for (const char* name :
             {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
              "DBUS_SESSION_BUS_ADDRESS", "PULSE_RUNTIME_PATH", "PULSE_SERVER"})
            unsetenv(name);
    }

    // The library path under which a JACK client runs on PipeWire, as
    // pw-jack sets it (ld.so expands its ${LIB}); empty without pw-jack.
    static std::string JackLibraryPath() {
        std::string path = RunCommand("pw-jack printenv LD_LIBRARY_PATH 2>/dev/null");
        while (!path.empty() && (path.back() == '\n' || path.back() == ':')) path.pop_back();
        return path;
    }

    // ALSA's `pipewire` device for a process whose HOME is `home`: the
    // system's own where pipewire-alsa is installed, else the plugin that
    // tools/setup-debian.sh unpacks beside PulseAudio (the two packages
    // exclude each other). False when neither is there.
    static bool WriteAlsaConfig(const std::string& home) {
        std::filesystem::create_directories(home);
        if (std::filesystem::exists("/usr/share/alsa/alsa.conf.d/50-pipewire.conf")) return true;
        const std::string plugin = "/opt/velmora-tests/pipewire-alsa/libasound_module_pcm_pipewire.so";
        if (!std::filesystem::exists(plugin)) return false;
        std::ofstream(home + "/.asoundrc") << "pcm_type.pipewire { lib \"" << plugin
                                           << "\" }\npcm.pipewire {\n  type pipewire\n"
                                              "  hint { show on description \"PipeWire Sound Server\" }\n}\n";
        return true;
    }

    // The wall clock's times (seconds) at which a stream of the PulseAudio
    // client `name` ran dry, as its face logs them.
    std::vector<double> Underruns(const std::string& name) const {
        return LoggedTimes(m_pulse.Log(), "[" + name + "]: UNDERFLOW");
    }
    // The wall clock's times (seconds) at which the graph found a node that
    // had not finished its cycle when the next one began, as the server logs
    // them: what that node played or recorded in the cycle may be lost.
    std::vector<double> MissedCycles() const { return LoggedTimes(m_pipewire.Log(), "client too slow!"); }

    std::string Log() const { return m_pipewire.Log() + m_session.Log() + m_pulse.Log(); }

private:
    // The wall clock's times of the lines of `log` holding `what`. PipeWire
    // stamps its lines "[level][seconds]" on the raw monotonic clock, which
    // the time service does not slew: the two part by a third of a second
    // within eight hours of uptime here.
    static std::vector<double> LoggedTimes(const std::string& log, const std::string& what) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_RAW, &now);
        const double wallLessRaw =
            WallClockSeconds() - (static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec));
        std::vector<double> at;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.find(what) != std::string::npos && line.find('[', 1) != std::string::npos)
                at.push_back(wallLessRaw + std::atof(line.c_str() + line.find('[', 1) + 1));
        return at;
    }

    static bool Answers(const std::string& command) {
        int code = -1;
        RunCommand(command, &code);
        return code == 0;
    }
    static bool WaitForFile(const std::string& path, const CPeerProcess& process) {
        return PollUntil([&] { return std::filesystem::exists(path) || !process.Running(); },
                         std::chrono::seconds(30)) &&
               process.Running();
    }

    int m_minQuantum = 0;
    std::string m_folder;
    CPeerProcess m_bus, m_pipewire, m_session, m_pulse;
};
