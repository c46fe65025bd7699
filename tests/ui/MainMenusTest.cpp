/*
 * Tests the functions that decide, for a call state, which menus and player controls are enabled,
 * plus the clip time helpers, by looping over the ten states in kStates. UpdateConnectionMenus and
 * UpdatePlayMenus write into a MainMenuState that the caller keeps, so several tests preset fields
 * and then check whether a state overwrote them or left them alone. ComputePlayerControls instead
 * returns a fresh PlayerControls, so it is checked over every state and every flag combination.
 * FormatClipTime and ClipLengthMs are checked with worked values at their rounding and clamping
 * edges.
 */
#include "ui/MainMenus.h"

#include <gtest/gtest.h>

namespace {

// The states the tests below treat as open (16), closed (32, 48, 50) or untouched by the
// connection menus (the rest).
constexpr int kStates[] = {16, 17, 21, 22, 32, 48, 49, 50, 58, 59};

TEST(MainMenusTest, PopupsByCallState) {
    for (int state : kStates) {
        SCOPED_TRACE(state);
        MainMenuState menus;
        // Run twice, once from all-false and once from the defaults, so a state that leaves the
        // popups alone shows false in the first run and true in the second.
        menus.file = menus.view = menus.settings = menus.help = false;  // left as they were by other states
        UpdateConnectionMenus(menus, state, false);
        const bool open = state == 16;
        const bool closed = state == 32 || state == 48 || state == 50;
        if (open) {
            EXPECT_TRUE(menus.file && menus.view && menus.settings && menus.help);
        }
        if (!open && !closed) {
            EXPECT_FALSE(menus.file || menus.view || menus.settings || menus.help);
        }
        MainMenuState lit;
        UpdateConnectionMenus(lit, state, false);
        if (closed) {
            EXPECT_FALSE(lit.file || lit.view || lit.settings || lit.help);
        }
        if (!open && !closed) {
            EXPECT_TRUE(lit.file && lit.view && lit.settings && lit.help);
        }
    }
    // In the mini mode, the open state enables only the File and Help popups and turns the listed
    // items off.
    MainMenuState mini;
    UpdateConnectionMenus(mini, 16, true);
    EXPECT_TRUE(mini.file && mini.help);
    EXPECT_FALSE(mini.view || mini.settings || mini.openPhonebook || mini.savePhonebook || mini.helpItem);
}

TEST(MainMenusTest, PlayMenuWithTheLibraryShown) {
    struct Row {
        int state;
        bool show, play, pause, stop;
    };
    // Columns are state, Show Library, Play, Pause and Stop; the Play popup itself is expected on
    // in every row, and 22 and 59 are the states the last test marks as paused.
    const Row rows[] = {{16, true, true, false, false},  {50, false, true, false, false},
                        {21, false, false, true, true}, {58, false, false, true, true},
                        {22, false, true, true, true},  {59, false, true, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        MainMenuState m;
        UpdatePlayMenus(m, r.state, false, true, true);
        EXPECT_TRUE(m.play);
        EXPECT_EQ(m.showLibrary, r.show);
        EXPECT_EQ(m.playItem, r.play);
        EXPECT_EQ(m.pauseItem, r.pause);
        EXPECT_EQ(m.stopItem, r.stop);
    }
    // Without a clip, the open state still disables Play and Previous/Next even with the library
    // shown.
    MainMenuState noClip;
    UpdatePlayMenus(noClip, 16, false, true, false);
    EXPECT_FALSE(noClip.playItem || noClip.previousNext);
    // Previous and Next stay as they were while a clip plays.
    MainMenuState playing;
    playing.previousNext = true;
    UpdatePlayMenus(playing, 58, false, true, true);
    EXPECT_TRUE(playing.previousNext);
}

// Items are preset to true so the test can see that every state outside 50, 58 and 59 clears them;
// the connected states leave them unchecked.
TEST(MainMenusTest, PlayMenuWithTheLibraryHiddenAndInMiniIsdn) {
    for (int state : kStates) {
        SCOPED_TRACE(state);
        MainMenuState m;
        m.playItem = m.pauseItem = m.stopItem = m.previousNext = true;
        UpdatePlayMenus(m, state, false, false, true);
        const bool connected = state == 50 || state == 58 || state == 59;
        EXPECT_EQ(m.play, !connected);
        if (!connected) {
            EXPECT_FALSE(m.playItem || m.pauseItem || m.stopItem || m.previousNext);
        }
        MainMenuState mini;
        UpdatePlayMenus(mini, state, true, true, true);
        // The mini mode turns the whole Play popup off whatever the state or library flags.
        EXPECT_FALSE(mini.play);
    }
}

// Ten states times two values of each of three flags gives 80 combinations, each compared with the
// rule written out below it.
TEST(MainMenusTest, PlayerControlsOverEveryState) {
    for (int state : kStates) {
        for (int shown = 0; shown < 2; ++shown) {
            for (int clip = 0; clip < 2; ++clip) {
                for (int noSend = 0; noSend < 2; ++noSend) {
                    SCOPED_TRACE(testing::Message() << state << " " << shown << clip << noSend);
                    const PlayerControls c = ComputePlayerControls(state, shown, clip, noSend);
                    const bool idle = state == 16 || state == 21 || state == 22;
                    const bool connected = state == 50 || state == 58 || state == 59;
                    const bool active = state == 21 || state == 22 || state == 58 || state == 59;
                    EXPECT_EQ(c.list, shown != 0);
                    EXPECT_EQ(c.trackbar, shown != 0);
                    // Since 21 and 22 are both idle and active, this reduces to shown and state
                    // 16; for 21 with the library shown, idle is true but active is too, so Add
                    // stays off.
                    EXPECT_EQ(c.add, shown && idle && !active);
                    EXPECT_EQ(c.closeLibrary, c.add);
                    EXPECT_EQ(c.remove, shown && idle && clip && !active);
                    // States 17, 32, 48 and 49 are neither idle nor connected, so Play is off
                    // there even with a clip and the library shown.
                    EXPECT_EQ(c.play, shown && clip && (idle || connected) && !noSend);
                    EXPECT_EQ(c.pause, shown && active);
                    EXPECT_EQ(c.stop, c.pause);
                    EXPECT_EQ(c.minimizeBox, !connected);
                    EXPECT_EQ(c.playShowsActive, active);
                    EXPECT_EQ(c.pauseShowsPaused, state == 22 || state == 59);
                }
            }
        }
    }
    // A receive-only call keeps Play disabled.
    EXPECT_FALSE(ComputePlayerControls(50, true, true, true).play);
}

// Times round half up to tenths of a second: 949 ms is 9.49 tenths, giving 0:00.9, while 950 ms is
// 9.5 tenths, giving 0:01.0.
TEST(MainMenusTest, ClipTimes) {
    EXPECT_EQ(FormatClipTime(0), "0:00.0");
    EXPECT_EQ(FormatClipTime(949), "0:00.9");
    EXPECT_EQ(FormatClipTime(950), "0:01.0");
    // 61250 ms is 612.5 tenths, rounded to 613, which is 61.3 s, shown as one minute and 1.3 s.
    EXPECT_EQ(FormatClipTime(61250), "1:01.3");
    // 3599950 ms rounds to 3600.0 s, shown as 60 minutes; minutes do not roll over into hours.
    EXPECT_EQ(FormatClipTime(3599950), "60:00.0");
    // Negative times are shown as zero.
    EXPECT_EQ(FormatClipTime(-20), "0:00.0");
    // A .spcm name gives 192 bytes per millisecond and a .mpcm name 96, so the same 192000 bytes
    // last 1000 and 2000 ms.
    EXPECT_EQ(ClipLengthMs("/lib/01 Jingle.spcm", 192000), 1000);
    EXPECT_EQ(ClipLengthMs("/lib/01 Voice.mpcm", 192000), 2000);
    // A name with neither ending counts like .mpcm here: 960 bytes give 10 ms.
    EXPECT_EQ(ClipLengthMs("", 960), 10);
}

}  // namespace
