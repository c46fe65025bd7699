// The coding table stays the one place that knows a coding: outside the files
// that define the coding constants and the table itself, no product source
// names one. A new coding type then needs its codec class and its row only
// (and, for a new way of carrying it over ISDN, its receive path).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SourceGuard.h"

namespace {

const GuardedNames kGuarded[] = {
    {R"(\bCODING_[A-Z0-9_]+)",
     {"common/Codes.h", "codecs/CodingTable.cpp",
      // One codec class codes both G.711 laws and tells them apart; a coding's
      // own receive path over ISDN reports the coding (or the kinds) it finds.
      "codecs/g711/G711Codec.cpp", "net/IsdnG711Path.cpp", "net/IsdnG722Path.cpp", "net/IsdnAptxPath.cpp",
      "net/IsdnAptxFramedPath.cpp"},
     {}},
};

TEST(CodingTableGuard, NoProductSourceNamesACodingOutsideItsHomes) {
    const std::vector<std::string> files = ProductSources();
    ASSERT_GT(files.size(), 100u) << "the source tree was not found at " << VELMORA_SOURCE_DIR;
    for (const GuardedNames& guarded : kGuarded)
        EXPECT_EQ(Strays(guarded, files), "") << guarded.pattern << ": put what these lines know into the table";
}

TEST(CodingTableGuard, EveryHomeAndPendingFileStillNamesOne) {
    // An entry whose files no longer name a guarded name is stale: drop it.
    const std::vector<std::string> files = ProductSources();
    for (const GuardedNames& guarded : kGuarded)
        EXPECT_EQ(StaleEntries(guarded, files), std::vector<std::string>{}) << guarded.pattern;
}

}  // namespace
