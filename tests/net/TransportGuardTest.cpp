// The transports stay in their tables: outside the files that define the
// transport kinds and the rows that describe each kind (the connection
// manager's registry, the phonebook pages' rows, the coding table's transport
// column, each destination kind's own logic), no product source names a
// kind, and nothing compares a kind or a device mode with a bare number.
// A new transport then needs its class, its registry row and its page row.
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
    const char* pattern;                   // the names or numbers, as a regular expression
    std::vector<std::string> homes;        // files (relative to the source tree) that may name them
    std::vector<std::string> notYetMoved;  // files still to move onto the tables
};

const GuardedNames kGuarded[] = {
    {R"(\bTRANSPORT_(TCP|ISDN|MULTICAST)\b)",
     {"common/Codes.h", "net/TransportRegistry.cpp", "ui/pages/PageTraits.cpp", "codecs/CodingTable.cpp",
      "ui/destinations/IsdnDestinationLogic.h", "ui/destinations/NetworkDestinationLogic.h",
      "ui/destinations/MulticastDestinationLogic.h"},
     {"call/", "common/Destination.cpp", "common/Phonebook.cpp", "net/ConnectionManager.cpp",
      "ui/MainDlgLogic", "ui/destinations/DestinationDialogs.cpp",
      "ui/destinations/DestinationDlg.cpp", "ui/destinations/DestinationLogic.cpp", "ui/pages/PageTexts.cpp",
      "ui/pages/PhonebookPageLogic"}},
    // A transport kind as a bare number.
    {R"(\b[kK]ind(\(\))? *(==|!=) *(16|32|128)\b|\bcase (16|32|128): *return (16|32|128)\b)",
     // The number request's kind is a coding type, 8 or 32.
     {"ui/NumberRequestLogic.h"},
     {}},
    // A device mode as a bare number.
    {R"(\b[dD]evice[mM]ode *(==|!=|<=|>=|<|>) *(10|11|20|21|22)\b)", {}, {"audio/AsioDevice.cpp"}},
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

TEST(TransportGuard, NoProductSourceNamesAKindOrModeOutsideItsHomes) {
    const std::vector<std::string> files = ProductSources();
    ASSERT_GT(files.size(), 100u) << "the source tree was not found at " << VELMORA_SOURCE_DIR;
    for (const GuardedNames& guarded : kGuarded) {
        SCOPED_TRACE(guarded.pattern);
        const std::regex names(guarded.pattern);
        std::ostringstream strays;
        for (const std::string& file : files) {
            if (StartsWithAny(file, guarded.homes) || StartsWithAny(file, guarded.notYetMoved)) continue;
            for (const std::string& naming : Namings(file, names)) strays << "\n  " << naming;
        }
        EXPECT_EQ(strays.str(), "") << "put what these lines know into the registry or the page rows";
    }
}

TEST(TransportGuard, EveryHomeAndPendingFileStillNamesOne) {
    // An entry whose files no longer name a guarded name is stale: drop it.
    const std::vector<std::string> files = ProductSources();
    for (const GuardedNames& guarded : kGuarded) {
        SCOPED_TRACE(guarded.pattern);
        const std::regex names(guarded.pattern);
        for (const std::string& home : guarded.homes) EXPECT_FALSE(Namings(home, names).empty()) << home;
        for (const std::string& prefix : guarded.notYetMoved) {
            bool named = false;
            for (const std::string& file : files)
                if (file.rfind(prefix, 0) == 0 && !Namings(file, names).empty()) named = true;
            EXPECT_TRUE(named) << prefix;
        }
    }
}

}  // namespace
