#pragma once
// Which peer programs a test can run: cases that need one skip where it is missing.
#include <cstdlib>
#include <string>

// Whether every program named (separated by spaces) is on PATH.
inline bool HaveTool(const std::string& names) {
    return std::system(("command -v " + names + " >/dev/null 2>&1").c_str()) == 0;
}

// The source tree, whose scripts a case runs with python3; null where the
// tree is not named or python3 is missing.
inline const char* ScriptSourceDir() {
    const char* source = std::getenv("VELMORA_SOURCE_DIR");
    return source && HaveTool("python3") ? source : nullptr;
}
