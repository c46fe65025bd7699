// What the window reads of a call: the two sides kept apart, and nothing of
// an ended call left to show.
#include <gtest/gtest.h>

#include "call/CallReadings.h"

TEST(CallReadings, SidesStayApartAndAClearedCallShowsNothing) {
    CCallReadings readings;
    readings.SetLevels(0, 100, 200);
    readings.SetLevels(1, 300, 400);
    readings.SetRates(64000, 128000);
    // The sides are keyed by a bool: true and false each keep their own capacity and fill, as the
    // reads below show (5000 with 30, 7000 with 60).
    readings.SetDelayBuffer(true, 5000, 30);
    readings.SetDelayBuffer(false, 7000, 0);
    // The false side's fill is set to 0 by SetDelayBuffer and then to 60 here, so reading 60 later
    // shows the later call wins.
    readings.SetFill(false, 60);
    readings.SetBuffering(3, 550);

    int l = 0, r = 0;
    readings.GetLevels(0, &l, &r);
    EXPECT_EQ(l, 100);
    EXPECT_EQ(r, 200);
    readings.GetLevels(1, &l, &r);
    EXPECT_EQ(l, 300);
    EXPECT_EQ(r, 400);
    int receive = 0, send = 0;
    readings.GetRates(&receive, &send);
    EXPECT_EQ(receive, 64000);
    EXPECT_EQ(send, 128000);
    EXPECT_EQ(readings.GetCapacity(true), 5000u);
    EXPECT_EQ(readings.GetCapacity(false), 7000u);
    EXPECT_EQ(readings.GetFill(true), 30);
    EXPECT_EQ(readings.GetFill(false), 60);
    EXPECT_EQ(readings.GetConnectionType(), 3);
    EXPECT_EQ(readings.GetDelayBufferTime(), 550);

    // After Clear the levels, capacities, connection type and delay time read 0, while the rates
    // and fills read -1.
    readings.Clear();
    readings.GetLevels(0, &l, &r);
    EXPECT_EQ(l + r, 0);
    readings.GetLevels(1, &l, &r);
    EXPECT_EQ(l + r, 0);
    readings.GetRates(&receive, &send);
    EXPECT_EQ(receive, -1);
    EXPECT_EQ(send, -1);
    for (bool side : {true, false}) {
        EXPECT_EQ(readings.GetCapacity(side), 0u) << side;
        EXPECT_EQ(readings.GetFill(side), -1) << side;
    }
    EXPECT_EQ(readings.GetConnectionType(), 0);
    EXPECT_EQ(readings.GetDelayBufferTime(), 0);
}
