// Two real stations under Xvfb hold apt-X calls through the simulated ISDN
// exchange while the line towards the caller goes bad (rip_isdn_aptx_line.py):
// seeded bit errors at 1e-5 and 1e-4, with one bit and then two inverted
// where the sync is read, for standard and enhanced apt-X. Sound a decoder
// held back stays within what its sync rule allows, told from sound that
// only came late by the tone's own timeline; bit errors never make a stretch
// of noise. A slip of the line's byte framing by bits is silence, then the
// tone again at its level.
#include <gtest/gtest.h>

#include <string>

#include "IsdnCallThroughExchange.h"
#include "StationProcess.h"
#include "XDisplay.h"

namespace {

// Rows of the script, in sets that run side by side with an exchange and two
// stations each.
struct IsdnAptxLineTest : ::testing::TestWithParam<const char*> {};

std::string RowName(const ::testing::TestParamInfo<const char*>& i);

}  // namespace

TEST_P(IsdnAptxLineTest, AptxRidesBitErrorsAndComesBackAfterASlip) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    RunIsdnScript("isdn_aptx_line", "rip_isdn_aptx_line.py", "APTX_LINE_ROWS", GetParam(), true);
}

namespace {
std::string RowName(const ::testing::TestParamInfo<const char*>& i) {
    static const char* const kNames[] = {"StandardBitErrors", "EnhancedBitErrors", "StandardSlip", "EnhancedSlip"};
    return kNames[i.index];
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Rows, IsdnAptxLineTest, ::testing::Values("0,1", "2,3", "4", "5"), RowName);
