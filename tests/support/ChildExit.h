#pragma once
// Waiting for a child process to end: the wait wakes when the child ends
// (through a descriptor the kernel marks readable then), not on a poll.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "support/PollUntil.h"

// The child's wait status once it ended and was reaped; nothing when it still
// runs after the patience (it is left running then).
inline std::optional<int> WaitChildExit(pid_t child, std::chrono::milliseconds patience) {
    int status = 0;
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (ended >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{ended, POLLIN, 0};
            const int r = poll(&wait, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (r >= 0 || errno != EINTR) break;
        }
        close(ended);
    } else if (errno == ENOSYS) {  // a kernel without process descriptors
        if (PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, patience)) return status;
        return std::nullopt;
    }
    if (waitpid(child, &status, WNOHANG) == child) return status;
    return std::nullopt;
}
