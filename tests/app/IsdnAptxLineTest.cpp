// Two real stations under Xvfb hold apt-X calls through the simulated ISDN
// exchange while the line towards the caller goes bad (rip_isdn_aptx_line.py):
// seeded bit errors at 1e-5 and 1e-4 cost clicks, never a stretch of noise,
// for standard and enhanced apt-X; a slip of the line's byte framing by bits
// is silence, then the tone again. The share of 10 ms blocks lost is printed
// for every call (a loaded machine's devices leave gaps of their own, so
// the decoders' part of it is judged in the codec tests).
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

// Off in the normal run: on a loaded machine (load above 20 on 8 cores) the
// devices leave gaps and phase jumps of their own, up to 14 % of the blocks,
// that the judgement cannot yet tell from the decoders'. A decoder that holds
// its sound back hands the device no samples at all, so what A played shows
// it as the same starved gap a late worker leaves (some 15 blocks either way);
// only the sound's own timeline (what was held back is gone, what came late
// is not) tells them apart. And 62 inverted bits in 9 s hit a sync slot by
// chance: a decoder that mutes on every such hit lost audio in about every
// second call. Run it on a quiet machine with --gtest_also_run_disabled_tests.
TEST_P(IsdnAptxLineTest, DISABLED_AptxRidesBitErrorsAndComesBackAfterASlip) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    RunIsdnScript("isdn_aptx_line", "rip_isdn_aptx_line.py", "APTX_LINE_ROWS", GetParam());
}

namespace {
std::string RowName(const ::testing::TestParamInfo<const char*>& i) {
    static const char* const kNames[] = {"StandardBitErrors", "EnhancedBitErrors", "StandardSlip", "EnhancedSlip"};
    return kNames[i.index];
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Rows, IsdnAptxLineTest, ::testing::Values("0,1", "2,3", "4", "5"), RowName);
