// Two real stations under Xvfb call each other through the simulated ISDN
// exchange with standard and enhanced apt-X at 64 and 128 kbit/s, driven
// through their remote-control ports by a control application: each hears
// the other's tone (SNR and level printed), also with the two channels of a
// call delayed against each other mid-call. The test starts and stops the
// exchange itself.
#include <gtest/gtest.h>

#include <string>

#include "IsdnCallThroughExchange.h"
#include "StationProcess.h"
#include "XDisplay.h"

namespace {

// The control application's rows (rip_isdn_aptx_calls.py) in sets that run
// side by side, each with an exchange and two stations of its own.
struct IsdnAptxCallTest : ::testing::TestWithParam<const char*> {};

}  // namespace

// Under load a starved sender leaves idle fill on one channel and not the
// other (the exchange counts its underruns); the receiver leaves the fill out,
// so the tone plays on at its level.
// In the race-checked build with the three rows side by side at a load of 45
// neither station opened its control port within the control script's 60 s.
TEST_P(IsdnAptxCallTest, StationsCallWithAptxThroughTheExchange) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    RunIsdnScript("isdn_aptx", "rip_isdn_aptx_calls.py", "APTX_ROWS", GetParam());
}

// One channel of each kind; two channels in step; two channels apart.
INSTANTIATE_TEST_SUITE_P(Rows, IsdnAptxCallTest, ::testing::Values("0,1", "2,3", "4,5"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.index == 0 ? "OneChannel" : i.index == 1 ? "TwoChannels" : "TwoChannelsApart");
                         });
