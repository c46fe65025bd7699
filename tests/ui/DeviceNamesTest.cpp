/*
 * Checks how DescribeDevices turns the settings' audio interface, card, input and output choices
 * into the input name, output name and input line id shown on the pages. The device listing comes
 * from a fake source that a test can change. Each Names() call reads the settings as they are at
 * that moment, so a test can change a setting and then call it again.
 */
#include "ui/DeviceNames.h"

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "support/TempDir.h"
#include "tests/ui/fakes/FakeDeviceSource.h"

namespace {

struct DeviceNamesTest : ::testing::Test {
    DeviceNames Names() { return DescribeDevices(m_settings, m_source); }

    CTempDir m_dir;
    // m_dir is declared before m_settings because members are built in declaration order, and the
    // settings file path comes from m_dir.
    CSettings m_settings{m_dir.File("Velmora.Ini")};
    CFakeDeviceSource m_source;
};

TEST_F(DeviceNamesTest, EachInterfaceNamesItsOwnDevices) {
    // Interface 1 reports the chosen rec input, 9, as inputLineId. In the interface 2 case below,
    // inputLineId is -1 even with an input chosen.
    m_settings.SetAudioInterface(1);
    m_settings.SetRecCard(0);
    m_settings.SetRecInput(9);
    m_settings.SetPlayCard(0);
    DeviceNames n = Names();
    EXPECT_EQ(n.input, "Desk - Mic");
    EXPECT_EQ(n.output, "Desk Out");
    EXPECT_EQ(n.inputLineId, 9);

    m_settings.SetAudioInterface(2);
    m_settings.SetASIOCard(0);
    m_settings.SetASIOInput(2);
    m_settings.SetASIOOutput(3);
    n = Names();
    EXPECT_EQ(n.input, "JACK - In 3");
    EXPECT_EQ(n.output, "JACK - Out 4");
    EXPECT_EQ(n.inputLineId, -1);

    m_settings.SetAudioInterface(3);
    m_settings.SetCoreAudioInput(0);
    m_settings.SetCoreAudioOutput(1);
    n = Names();
    EXPECT_EQ(n.input, "Monitor of Null");
    EXPECT_EQ(n.output, "Headphones");
}

// What cannot be read is empty, so the page says no device is selected.
TEST_F(DeviceNamesTest, WhatCannotBeReadIsEmpty) {
    EXPECT_EQ(Names().input, "");  // no interface chosen yet
    EXPECT_EQ(Names().output, "");

    m_settings.SetAudioInterface(1);
    // Play card 5 gives no name, so the output stays empty while the input still has one.
    m_settings.SetRecCard(2);  // no mixer: the device alone
    m_settings.SetPlayCard(5);
    DeviceNames n = Names();
    EXPECT_EQ(n.input, "USB Mic");
    EXPECT_EQ(n.inputLineId, -1);
    EXPECT_EQ(n.output, "");

    m_settings.SetAudioInterface(2);
    m_settings.SetASIOCard(1);  // a driver that does not open
    n = Names();
    EXPECT_EQ(n.input, "");
    EXPECT_EQ(n.output, "");

    m_source.asioListed = false;  // no driver list: the station is on WAVE
    n = Names();
    EXPECT_EQ(n.input, "USB Mic");

    m_settings.SetAudioInterface(3);
    // A negative input index and output index 7 both give empty text.
    m_settings.SetCoreAudioInput(-1);
    m_settings.SetCoreAudioOutput(7);
    n = Names();
    EXPECT_EQ(n.input, "");
    EXPECT_EQ(n.output, "");
}

}  // namespace
