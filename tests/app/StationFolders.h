#pragma once
// Where the stations of a test live: a root named after the test and this
// process in the temporary directory, one folder a station below it. The
// test removes the root itself, and keeps it after a failure.
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path StationRoot(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("velmora_" + name + "_" + std::to_string(getpid()));
}

// The folder `name` below `root`, made.
inline std::filesystem::path StationFolder(const std::filesystem::path& root, const std::string& name) {
    std::filesystem::create_directories(root / name);
    return root / name;
}
