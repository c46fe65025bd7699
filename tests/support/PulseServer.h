#pragma once
// A PulseAudio server of the test's own: its runtime folder and socket lie
// in the test's folder, named to this process through PULSE_SERVER (so the
// program, pactl, parec and ALSA's pulse plugin all reach it), with one null
// sink at 48000 Hz and that sink's monitor source. It never exits on idle and
// loads nothing else, so it runs as root as well. One made to tell underruns
// logs, timed, the latency each stream was given and each stream that ran
// dry.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/PeerProcess.h"
#include "support/WallClock.h"

class CPulseServer {
public:
    static constexpr const char* kSink = "velmora_null";
    static constexpr const char* kMonitor = "velmora_null.monitor";

    explicit CPulseServer(bool tellUnderruns = false) : m_tellUnderruns(tellUnderruns) {}
    ~CPulseServer() { Stop(); }

    bool Start(const std::string& folder) {
        const std::string runtime = folder + "/pulse";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const std::string socket = runtime + "/native";
        setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        setenv("PULSE_COOKIE", (runtime + "/cookie").c_str(), 1);
        std::vector<std::string> command{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "--disallow-exit", "--system=no", "--disable-shm=yes",
                                         "--log-target=stderr", "-L",
                                         "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
                                         std::string("module-null-sink sink_name=") + kSink + " rate=48000 channels=2"};
        if (m_tellUnderruns) command.insert(command.begin() + 1, {"--log-level=debug", "--log-time=1"});
        if (!m_server.Start(command, folder + "/pulseaudio.log"))
            return false;
        // Waits for the server to answer, up to 30 s.
        for (int i = 0; i < 300; ++i) {
            int code = -1;
            const double asked = WallClockSeconds();
            RunCommand("pactl info > /dev/null 2>&1", &code);
            if (code == 0) {
                m_firstClientAt = (asked + WallClockSeconds()) / 2;
                return true;
            }
            if (!m_server.Running()) return false;
            m_server.Wait(100);
        }
        return false;
    }

    void Stop() {
        m_server.Stop();
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_RUNTIME_PATH");
        unsetenv("PULSE_COOKIE");
    }

    // The server dies as in a crash; Start brings it back on the same socket.
    void Kill() { m_server.Kill(); }
    void Freeze(bool frozen) { m_server.Freeze(frozen); }

    std::string Log() const { return m_server.Log(); }

    // The wall clock's times (seconds) at which the stream `name` ran dry,
    // from the log of a server made to tell underruns. The log counts from
    // its own first line, which a loaded machine may write a good while
    // after the server was started: its clock is set by the line that tells
    // of the first client, the pactl that Start saw answered.
    std::vector<double> Underruns(const std::string& name) const {
        std::vector<double> at;
        double logToWall = 0;
        bool set = false;
        std::istringstream lines(m_server.Log());
        for (std::string line; std::getline(lines, line);) {
            const double logged = std::atof(line.c_str() + std::min(line.size(), line.find_first_not_of("( ")));
            if (!set && line.find("client.c: Created ") != std::string::npos) {
                logToWall = m_firstClientAt - logged;
                set = true;
            }
            if (set && (line.find("nderrun of '" + name + "'") != std::string::npos ||
                        line.find("nderrun on '" + name + "'") != std::string::npos))
                at.push_back(logToWall + logged);
        }
        return at;
    }
    // The lines of the log in `folder` (as given to Start) that match the
    // extended regular expression `pattern`.
    static std::string LogLines(const std::string& folder, const std::string& pattern) {
        return RunCommand("grep -E -- '" + pattern + "' '" + folder + "/pulseaudio.log' 2>/dev/null");
    }

    // The descriptions `pactl list KIND` (sinks or sources) gives, in its
    // order: the names people know the endpoints by.
    static std::vector<std::string> Descriptions(const char* kind) {
        std::vector<std::string> descriptions;
        std::istringstream lines(RunCommand(std::string("pactl list ") + kind + " 2>/dev/null"));
        const std::string key = "Description: ";
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find(key); at != std::string::npos)
                descriptions.push_back(line.substr(at + key.size()));
        return descriptions;
    }

private:
    bool m_tellUnderruns;
    double m_firstClientAt = 0;  // the wall clock's time the server first answered
    CPeerProcess m_server;
};
