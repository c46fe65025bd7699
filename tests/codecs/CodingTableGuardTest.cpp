// The coding table stays the one place that knows a coding: outside the files
// that define the coding constants and the table itself, no product source
// names one. A new coding type then needs its codec class and its row only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct GuardedNames {
    const char* pattern;             // the names, as a regular expression
    std::vector<std::string> homes;  // files (relative to the source tree) that may name them
};

const GuardedNames kGuarded[] = {
    {R"(\bCODING_[A-Z0-9_]+)",
     {"common/Codes.h", "codecs/CodingTable.cpp",
      // One codec class codes both G.711 laws and tells them apart.
      "codecs/g711/G711Codec.cpp"}},
};

// Files still to move onto the table.
const std::vector<std::string> kNotYetMoved = {
    "net/Isdn",
    "net/ChannelAligner",
};

const char* const kProductFolders[] = {"app",    "audio", "call",     "codecs", "common", "dizuvo",
                                       "mp3enc", "net",   "platform", "tools",  "ui"};

bool StartsWithAny(const std::string& path, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes)
        if (path.rfind(prefix, 0) == 0) return true;
    return false;
}

bool IsSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".c";
}

std::vector<std::string> ProductSources() {
    const fs::path root = VELMORA_SOURCE_DIR;
    std::vector<std::string> files;
    for (const char* folder : kProductFolders) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / folder)) {
            if (e.is_regular_file() && IsSource(e.path()))
                files.push_back(fs::relative(e.path(), root).generic_string());
        }
    }
    return files;
}

// "file:line: text" for each line of the file naming a guarded name.
std::vector<std::string> Namings(const std::string& file, const std::regex& names) {
    std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / file);
    std::vector<std::string> found;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (std::regex_search(line, names))
            found.push_back(file + ":" + std::to_string(number) + ": " + line);
    return found;
}

TEST(CodingTableGuard, NoProductSourceNamesACodingOutsideItsHomes) {
    const std::vector<std::string> files = ProductSources();
    ASSERT_GT(files.size(), 100u) << "the source tree was not found at " << VELMORA_SOURCE_DIR;
    for (const GuardedNames& guarded : kGuarded) {
        SCOPED_TRACE(guarded.pattern);
        const std::regex names(guarded.pattern);
        std::ostringstream strays;
        for (const std::string& file : files) {
            if (StartsWithAny(file, guarded.homes) || StartsWithAny(file, kNotYetMoved)) continue;
            for (const std::string& naming : Namings(file, names)) strays << "\n  " << naming;
        }
        EXPECT_EQ(strays.str(), "") << "put what these lines know into the table";
    }
}

TEST(CodingTableGuard, EveryHomeAndPendingFileStillNamesOne) {
    // An entry whose files no longer name a guarded name is stale: drop it.
    const std::vector<std::string> files = ProductSources();
    for (const GuardedNames& guarded : kGuarded) {
        const std::regex names(guarded.pattern);
        for (const std::string& home : guarded.homes) EXPECT_FALSE(Namings(home, names).empty()) << home;
    }
    for (const std::string& prefix : kNotYetMoved) {
        bool named = false;
        for (const GuardedNames& guarded : kGuarded) {
            const std::regex names(guarded.pattern);
            for (const std::string& file : files)
                if (file.rfind(prefix, 0) == 0 && !Namings(file, names).empty()) named = true;
        }
        EXPECT_TRUE(named) << prefix;
    }
}

}  // namespace
