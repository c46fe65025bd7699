#pragma once
// Runs a peer program (a sound server, a player) as a child process of the
// test and ends it again; the output goes to a log file for the failure text.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildExit.h"
#include "support/ToolsOnPath.h"

class CPeerProcess {
public:
    CPeerProcess() = default;
    ~CPeerProcess() { Stop(); }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    // Starts argv[0] (found on PATH) with its output in `log`; false when it could not start.
    bool Start(const std::vector<std::string>& argv, const std::string& log) {
        m_log = log;
        m_pid = fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            if (FILE* f = std::fopen(log.c_str(), "w")) {
                dup2(fileno(f), 1);
                dup2(fileno(f), 2);
            }
            execvp(args[0], args.data());
            _exit(127);
        }
        return true;
    }

    // Waits up to timeoutMs for the process to end by itself; its exit code, or -1.
    int Wait(int timeoutMs) {
        if (m_pid <= 0) return -1;
        const auto status = WaitChildExit(m_pid, std::chrono::milliseconds(timeoutMs));
        if (!status) return -1;
        m_pid = -1;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    // Ends the process (terminate, then kill when it does not go) and reaps it.
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        if (Wait(5000) == -1 && m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    // Stops the process where it is (true) or lets it go on (false), as a
    // machine too busy to run it for a while would.
    void Freeze(bool frozen) {
        if (m_pid > 0) kill(m_pid, frozen ? SIGSTOP : SIGCONT);
    }

    // Kills the process outright, as a crash would end it, and reaps it.
    void Kill() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // Not once it has ended, though not yet reaped: a server that exited at
    // start (its name taken by another) must not pass for the one answering.
    bool Running() const {
        if (m_pid <= 0) return false;
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    std::string Log() const {
        std::ifstream f(m_log);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    pid_t m_pid = -1;
    std::string m_log;
};

// Output of a shell command, with its exit code.
inline std::string RunCommand(const std::string& command, int* exitCode = nullptr) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int status = pclose(p);
        if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (exitCode) {
        *exitCode = -1;
    }
    return out;
}

