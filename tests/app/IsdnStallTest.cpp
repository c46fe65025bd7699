// Two real stations under Xvfb in a G.711 call through the simulated ISDN
// exchange when the exchange stalls mid-call, reading nothing they send
// while its lines deliver on (rip_isdn_stall.py): their control ports answer
// within 2 s throughout, the call ends on both, and once the exchange reads
// again the next call carries the tones both ways.
#include <gtest/gtest.h>

#include "IsdnCallThroughExchange.h"
#include "StationProcess.h"
#include "XDisplay.h"

TEST(IsdnStallTest, AStalledExchangeEndsTheCallAndTheStationsStayAnswerable) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    RunIsdnScript("isdn_stall", "rip_isdn_stall.py", "STALL_ROWS", "all");
}
