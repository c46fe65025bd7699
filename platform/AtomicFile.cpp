#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {

bool ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            out.clear();
            return false;
        }
    }
    ::close(fd);
    return true;
}

StoreRead ReadStoreFile(const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    // Not blocking, so that opening a pipe nobody writes to returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return StoreRead::kCannotOpen;
    struct stat st {};
    StoreRead result = StoreRead::kRead;
    if (::fstat(fd, &st) != 0) {
        result = StoreRead::kCannotOpen;
    } else if (!S_ISREG(st.st_mode)) {
        result = StoreRead::kNotRegular;
    } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        result = StoreRead::kTooLarge;
    }
    // A file that grows while it is read is still held to the limit.
    char chunk[8192];
    while (result == StoreRead::kRead) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            if (out.size() + static_cast<size_t>(n) > maxBytes) result = StoreRead::kTooLarge;
            else out.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result = StoreRead::kCannotOpen;
        }
    }
    ::close(fd);
    if (result != StoreRead::kRead) out.clear();
    return result;
}

namespace {

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

CFolderLock::CFolderLock(const std::string& path) {
    m_fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

CFolderLock::~CFolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

namespace {

// Writes `data` to a new temporary file beside `path` with `mode` and flushes
// it to disk; its name in `temp`. False (and nothing left behind) on failure.
bool WriteTemporary(const std::string& path, const std::string& data, mode_t mode, std::string& temp) {
    // Unique per process and per call, so two processes (or a stale file left
    // by a crash) never share a temporary name.
    static std::atomic<unsigned> s_counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()),
                  s_counter.fetch_add(1, std::memory_order_relaxed));
    temp = path + suffix;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool ReplaceWholeFile(const std::string& path, const std::string& data) {
    if (path.empty()) return false;
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        // A read-only file stays untouched, as a Windows write would fail on
        // it, even for the administrator (root passes access() regardless).
        if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) return false;
        mode = st.st_mode & 07777;
    }
    std::string temp;
    if (!WriteTemporary(path, data, mode, temp)) return false;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The folder is not flushed: after a power cut the old or the new file
    // stands, both whole, which is all a settings file needs.
    return true;
}

namespace {

// The digits of text[from, to) as a number; false for anything else.
bool ParseDigits(const std::string& text, size_t from, size_t to, long* value) {
    if (from >= to || to - from > 9) return false;
    long v = 0;
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// The pid of a name `base`.<pid>.<n>.tmp, or 0 when the name is not one.
long TemporaryOwner(const std::string& name, const std::string& base) {
    static constexpr char kTail[] = ".tmp";
    const size_t tail = sizeof kTail - 1;
    if (name.size() <= base.size() + 1 + tail || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.' || name.compare(name.size() - tail, tail, kTail) != 0)
        return 0;
    const size_t pidStart = base.size() + 1;
    const size_t dot = name.find('.', pidStart);
    const size_t end = name.size() - tail;
    long pid = 0, counter = 0;
    if (dot == std::string::npos || dot >= end || !ParseDigits(name, pidStart, dot, &pid) ||
        !ParseDigits(name, dot + 1, end, &counter) || pid <= 0)
        return 0;
    return pid;
}

bool IsProcessGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

int RemoveStaleTemporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long pid = TemporaryOwner(name, base);
        if (pid == 0 || pid == static_cast<long>(::getpid()) || !IsProcessGone(pid)) continue;
        if (::unlink((folder + "/" + name).c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool CopyAside(const std::string& path, const std::string& suffix, std::string* copyName) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    for (int n = 1; n < 1000; ++n) {
        const std::string name = path + suffix + (n == 1 ? std::string() : "-" + std::to_string(n));
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0) {
            // Taken: never overwritten. The same bytes kept there before will do.
            std::string kept;
            if (S_ISREG(st.st_mode) && ReadWholeFile(name, kept) && kept == bytes) {
                if (copyName) *copyName = name;
                return true;
            }
            continue;
        }
        if (!ReplaceWholeFile(name, bytes)) return false;
        if (copyName) *copyName = name;
        return true;
    }
    return false;
}

bool CreateWholeFile(const std::string& path, const std::string& data) {
    if (path.empty()) return false;
    std::string temp;
    if (!WriteTemporary(path, data, 0644, temp)) return false;
    // The name is taken in one step that fails when it exists, however
    // late another writer made it.
    int placed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && errno == EINVAL) {  // a file system without it: a hard link does the same
        placed = ::link(temp.c_str(), path.c_str());
        ::unlink(temp.c_str());
        return placed == 0;
    }
    if (placed != 0) ::unlink(temp.c_str());
    return placed == 0;
}

}  // namespace platform
