#pragma once
// Guards that keep a kind of name in its tables: a product source naming one
// outside the files that may is a stray; an allowed file that no longer names
// one is a stale entry.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

struct GuardedNames {
    const char* pattern;                   // the names or numbers, as a regular expression
    std::vector<std::string> homes;        // files (relative to the source tree) that may name them
    std::vector<std::string> notYetMoved;  // files, or prefixes of them, still to move onto the tables
};

inline bool StartsWithAny(const std::string& path, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes)
        if (path.rfind(prefix, 0) == 0) return true;
    return false;
}

// Every product source, relative to the source tree.
inline std::vector<std::string> ProductSources() {
    static const char* const kProductFolders[] = {"app",    "audio", "call",     "codecs", "common", "dizuvo",
                                                  "mp3enc", "net",   "platform", "tools",  "ui"};
    const std::filesystem::path root = VELMORA_SOURCE_DIR;
    std::vector<std::string> files;
    for (const char* folder : kProductFolders) {
        for (const std::filesystem::directory_entry& e :
             std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".c"))
                files.push_back(std::filesystem::relative(e.path(), root).generic_string());
        }
    }
    return files;
}

// "file:line: text" for each line of the file naming a guarded name.
inline std::vector<std::string> Namings(const std::string& file, const std::regex& names) {
    std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / file);
    std::vector<std::string> found;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (std::regex_search(line, names))
            found.push_back(file + ":" + std::to_string(number) + ": " + line);
    return found;
}

// The lines outside the guard's homes and pending files that name one of its names.
inline std::string Strays(const GuardedNames& guarded, const std::vector<std::string>& files) {
    const std::regex names(guarded.pattern);
    std::string strays;
    for (const std::string& file : files) {
        if (StartsWithAny(file, guarded.homes) || StartsWithAny(file, guarded.notYetMoved)) continue;
        for (const std::string& naming : Namings(file, names)) strays += "\n  " + naming;
    }
    return strays;
}

// The guard's homes and pending prefixes under which nothing names one any more.
inline std::vector<std::string> StaleEntries(const GuardedNames& guarded,
                                             const std::vector<std::string>& files) {
    const std::regex names(guarded.pattern);
    std::vector<std::string> stale;
    for (const std::string& home : guarded.homes)
        if (Namings(home, names).empty()) stale.push_back(home);
    for (const std::string& prefix : guarded.notYetMoved) {
        bool named = false;
        for (const std::string& file : files)
            if (file.rfind(prefix, 0) == 0 && !Namings(file, names).empty()) named = true;
        if (!named) stale.push_back(prefix);
    }
    return stale;
}
