#pragma once
// A JACK server of the test's own on the dummy driver (no sound card); this
// process's clients and the peer tools reach it through JACK_DEFAULT_SERVER,
// and it never meets another test's server.
// Servers of all tests on the machine run one at a time: they share JACK's
// registry of shared memory, and two servers that started in the same instant
// left a client of one unable to open.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/PeerProcess.h"

class CJackServer {
public:
    ~CJackServer() { Stop(); }

    // 48000 Hz, `period` frames, that many physical capture and playback
    // ports; true once the server answers. After Kill, the server starts
    // again at once: the machine's servers stay held for this test, so that
    // no other test's server comes in between.
    bool Start(const std::string& logFile, int period = 1024, int captures = 2, int playbacks = 2) {
        if (m_lock < 0) {
            m_lock = open("/tmp/velmora-test-jackd.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0) {
                Stop();
                return false;
            }
        }
        m_server.Stop();  // one server per test at a time
        // One name for every test's server: they run one at a time, and JACK
        // reclaims the registry slot of a server of the same name that died
        // without giving it back, where slots of other names would stay
        // taken until no server could start on the machine.
        m_name = "velmora-test";
        setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // Real-time scheduling, as a studio's server runs: at normal priority
        // a busy machine stalls the graph for tens of milliseconds, which
        // every client then loses. A generous client time-out: a loaded
        // machine must not make the server drop its clients.
        if (!m_server.Start({"jackd", "-R", "-n", m_name, "-t", "10000", "-d", "dummy", "-r", "48000",
                             "-p", std::to_string(period), "-C", std::to_string(captures), "-P",
                             std::to_string(playbacks)},
                            logFile))
            return false;
        // A loaded server can answer a waiting client so late that the client
        // has already given up; ask again for as long as the server runs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            int code = -1;
            RunCommand("jack_wait -w -t 10 2>&1", &code);
            if (code == 0) return m_server.Running();
            if (!m_server.Running() || std::chrono::steady_clock::now() >= end) return false;
        }
    }

    void Stop() {
        m_server.Stop();
        unsetenv("JACK_DEFAULT_SERVER");
        if (m_lock >= 0) close(m_lock);  // lets the next test's server start
        m_lock = -1;
    }

    // The server dies as in a crash; the machine's servers stay held for
    // this test until Stop (or Start again).
    void Kill() { m_server.Kill(); }
    void Freeze(bool frozen) { m_server.Freeze(frozen); }

    // In a fork of the test: the server stays the parent's, and so does the
    // machine's JACK lock (a child that kept its copy would hold it after
    // the parent let go).
    void LeaveToParent() {
        if (m_lock >= 0) close(m_lock);
        m_lock = -1;
    }

    std::string Ports() const { return RunCommand("jack_lsp 2>&1"); }
    std::string Log() const { return m_server.Log(); }

private:
    std::string m_name;
    CPeerProcess m_server;
    int m_lock = -1;
};
