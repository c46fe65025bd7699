// The call states as the window and the control application see them, and
// the clip's ways through them.
#include <gtest/gtest.h>

#include "call/CallStates.h"

namespace {

// Listed in ascending numeric order, so the next test can pair kAll[i] with expected[i]; the other
// tests loop over these eleven states.
constexpr CallState kAll[] = {CALL_NONE,
                              CALL_IDLE,
                              CALL_FAILED,
                              CALL_CLIP_PLAYING,
                              CALL_CLIP_PAUSED,
                              CALL_CONNECTING,
                              CALL_LINK_UP,
                              CALL_CHECKING,
                              CALL_CONNECTED,
                              CALL_CONNECTED_CLIP_PLAYING,
                              CALL_CONNECTED_CLIP_PAUSED};

TEST(CallStates, NumbersThePeersAndTheControlApplicationKnowStay) {
    // These match the states the loopback tests wait for: 16 idle, 17 failed, 32 connecting, 48
    // link up, 49 checking, 50 connected.
    const int expected[] = {0, 16, 17, 21, 22, 32, 48, 49, 50, 58, 59};
    for (size_t i = 0; i < std::size(kAll); ++i) EXPECT_EQ(static_cast<int>(kAll[i]), expected[i]);
}

TEST(CallStates, AudioRunsInTheCallAndWhileALocalClipPlays) {
    for (CallState s : kAll) {
        // The other predicates are built from this set: MovesAudio adds only a playing local clip
        // (21, not paused 22), IsLinkUp adds only link up (48).
        const bool inCall = s == CALL_CHECKING || s == CALL_CONNECTED || s == CALL_CONNECTED_CLIP_PLAYING ||
                            s == CALL_CONNECTED_CLIP_PAUSED;
        EXPECT_EQ(IsCallUp(s), inCall) << s;
        EXPECT_EQ(MovesAudio(s), inCall || s == CALL_CLIP_PLAYING) << s;
        // The bandwidth check moves filler, not the call's audio.
        EXPECT_EQ(IsCallConnected(s), inCall && s != CALL_CHECKING) << s;
        // Checking (49) counts as both starting and up, so a state can be starting and up at once.
        EXPECT_EQ(IsCallStarting(s), s == CALL_LINK_UP || s == CALL_CHECKING) << s;
        EXPECT_EQ(IsLinkUp(s), inCall || s == CALL_LINK_UP) << s;
    }
}

// KeepsErrorAtIdle is true only for 17, 32, 48 and 50; checking (49) and the clip states are not
// on that list.
TEST(CallStates, OffCallAreIdleAndTheLocalClipAndOnlyTheAttemptsStatesKeepTheirError) {
    for (CallState s : kAll) {
        const int n = s;
        EXPECT_EQ(IsOffCall(s), n == 16 || n == 21 || n == 22) << s;
        // A check or a clip in the call that ended leaves no error standing.
        EXPECT_EQ(KeepsErrorAtIdle(s), n == 17 || n == 32 || n == 48 || n == 50) << s;
    }
}

TEST(CallStates, ClipStartsPausesResumesAndStopsBackWhereItStarted) {
    // From idle a clip gives the local states (21/22), from connected the call clip states
    // (58/59); AfterClip returns to the start from playing or paused.
    for (CallState from : {CALL_IDLE, CALL_CONNECTED}) {
        ASSERT_TRUE(TakesClip(from));
        const CallState playing = ClipPlayingFrom(from);
        EXPECT_TRUE(IsClip(playing) && !IsClipPaused(playing)) << from;
        const CallState paused = ClipToggled(playing);
        EXPECT_TRUE(IsClip(paused) && IsClipPaused(paused)) << from;
        EXPECT_EQ(ClipToggled(paused), playing);
        EXPECT_EQ(AfterClip(playing), from);
        EXPECT_EQ(AfterClip(paused), from);
        EXPECT_EQ(IsLocalClip(playing), from == CALL_IDLE);
        EXPECT_EQ(IsCallClip(playing), from == CALL_CONNECTED);
    }
    // A state that is not a clip stays the same under ClipToggled, and only idle and connected
    // take a clip.
    for (CallState s : kAll) {
        if (!IsClip(s)) {
            EXPECT_EQ(ClipToggled(s), s) << s;
        }
        EXPECT_EQ(TakesClip(s), s == CALL_IDLE || s == CALL_CONNECTED) << s;
    }
}

}  // namespace
