#pragma once
// Whole-file reads and crash-safe whole-file replacement for the small stores
// (INI profile, registry). Callers serialise writers to one file themselves.
#include <cstddef>
#include <string>

namespace platform {

// Entire contents; false (and `out` empty) when the file cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& out);

// A store's file read whole, but only when it is a regular file of at most
// `maxBytes`: a pipe, device or folder named in its place, or a file far
// larger than any such store, is refused without waiting on it or reading it.
enum class StoreRead { kRead, kCannotOpen, kNotRegular, kTooLarge };
StoreRead ReadStoreFile(const std::string& path, std::string& out, size_t maxBytes);

// Writes `data` to a temporary file in the same folder, flushes it to disk and
// renames it over `path`, so readers and crashes see the old or the new file,
// never a mixture. An existing read-only file is refused, like an open for
// writing would be; an existing file's permission bits carry over.
bool ReplaceWholeFile(const std::string& path, const std::string& data);

// Removes the temporaries that ReplaceWholeFile calls for `path` left behind
// in processes that no longer run (killed during a save): only names of its
// own pattern, path + ".<pid>.<n>.tmp", and only when no process <pid> runs.
// Returns the number removed.
int RemoveStaleTemporaries(const std::string& path);

// Copies the file at `path` to a name beside it that is not yet taken:
// path + suffix, else path + suffix + "-2", "-3", ...; a copy of the same
// bytes already there counts as made. The copy is written whole or not at
// all. False when the file cannot be read or no copy made.
bool CopyAside(const std::string& path, const std::string& suffix, std::string* copyName = nullptr);

// Writes `data` as a new file `path`, whole and flushed, only where no file
// of that name stands: false, and nothing touched, when one does.
bool CreateWholeFile(const std::string& path, const std::string& data);

// Holds an advisory lock on the folder of `path` for its lifetime, so that
// read-change-rewrite cycles on files in that folder do not interleave
// between processes either. A folder that cannot be opened is simply not
// locked: the write that follows fails or succeeds on its own.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& path);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

private:
    int m_fd = -1;
};

}  // namespace platform
