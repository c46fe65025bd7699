// The transports stay in their tables: outside the files that define the
// transport kinds and the rows that describe each kind (the connection
// manager's registry, the kinds' facts table, the phonebook pages' rows, the
// coding table's transport column, each destination kind's own logic), no
// product source names a kind, and nothing compares a kind, a device mode or
// a sound device's buffering mode with a bare number.
// A new transport then needs its class, its registry row, its facts row and
// its page row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SourceGuard.h"

namespace {

const GuardedNames kGuarded[] = {
    {R"(\bTRANSPORT_(TCP|ISDN|MULTICAST)\b)",
     {"common/Codes.h", "common/TransportKinds.cpp", "net/TransportRegistry.cpp", "ui/pages/PageTraits.cpp",
      "codecs/CodingTable.cpp",
      "ui/destinations/IsdnDestinationLogic.h", "ui/destinations/NetworkDestinationLogic.h",
      "ui/destinations/MulticastDestinationLogic.h"},
     {}},
    // A transport kind as a bare number.
    {R"(\b[kK]ind(\(\))? *(==|!=) *(16|32|128)\b|\bcase (16|32|128): *return (16|32|128)\b)",
     {},
     {}},
    // A device mode as a bare number.
    {R"(\b[dD]evice[mM]ode *(==|!=|<=|>=|<|>) *(10|11|20|21|22)\b)", {}, {}},
    // A sound device's buffering mode as a bare number: compared, stored or passed.
    {R"(\bm_(mode|buffering|playBuffering) *(==|!=) *(-1|0|10|20|30)\b|\bm_(buffering|playBuffering) *= *-?[0-9])"
     R"(|\bm_captureBuffering(\.load\([^)]*\))? *(==|!=) *-?[0-9]|\bm_captureBuffering(\.store\(|\{) *-?[0-9])"
     R"(|\b(SetBufferingMode|SetCaptureMode|SetPlaybackMode)\( *-?[0-9]|\bSetDeviceBuffering\(([^,]*, *)?-?[0-9])"
     R"(|\bunbufferedInputBuffering *= *-?[0-9])",
     {},
     {}},
};

TEST(TransportGuard, NoProductSourceNamesAKindOrModeOutsideItsHomes) {
    const std::vector<std::string> files = ProductSources();
    ASSERT_GT(files.size(), 100u) << "the source tree was not found at " << VELMORA_SOURCE_DIR;
    for (const GuardedNames& guarded : kGuarded)
        EXPECT_EQ(Strays(guarded, files), "")
            << guarded.pattern << ": put what these lines know into the registry or the page rows";
}

TEST(TransportGuard, EveryHomeAndPendingFileStillNamesOne) {
    // An entry whose files no longer name a guarded name is stale: drop it.
    const std::vector<std::string> files = ProductSources();
    for (const GuardedNames& guarded : kGuarded)
        EXPECT_EQ(StaleEntries(guarded, files), std::vector<std::string>{}) << guarded.pattern;
}

}  // namespace
