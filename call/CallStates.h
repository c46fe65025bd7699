#pragma once
// What each call state means to the engine and the window. The states
// themselves (and their numbers, which the main window and the remote-control
// port see) are CallState in common/Codes.h; these questions are asked of
// them in one place.
#include "common/Codes.h"

// A state by the number a window message or the control port carries.
constexpr CallState CallStateOf(int number) { return static_cast<CallState>(number); }

// Audio flows to and from the peer, the clip played into the call included.
constexpr bool IsCallConnected(CallState s) {
    return s == CALL_CONNECTED || s == CALL_CONNECTED_CLIP_PLAYING || s == CALL_CONNECTED_CLIP_PAUSED;
}

// A peer is on the line: the bandwidth check or the call proper.
constexpr bool IsCallUp(CallState s) { return s == CALL_CHECKING || IsCallConnected(s); }

// The link to a peer is up: from its coming up to the call's end.
constexpr bool IsLinkUp(CallState s) { return s == CALL_LINK_UP || IsCallUp(s); }

// Between the link coming up and the call being connected: the start guard's time.
constexpr bool IsCallStarting(CallState s) { return s == CALL_LINK_UP || s == CALL_CHECKING; }

// The worker runs its passes at the audio pace (else it idles between them).
constexpr bool MovesAudio(CallState s) { return s == CALL_CLIP_PLAYING || IsCallUp(s); }

// A clip played on this station alone, with no call.
constexpr bool IsLocalClip(CallState s) { return s == CALL_CLIP_PLAYING || s == CALL_CLIP_PAUSED; }

// A clip played into a connected call.
constexpr bool IsCallClip(CallState s) {
    return s == CALL_CONNECTED_CLIP_PLAYING || s == CALL_CONNECTED_CLIP_PAUSED;
}

constexpr bool IsClip(CallState s) { return IsLocalClip(s) || IsCallClip(s); }

// No call: idle, or a clip played on this station alone.
constexpr bool IsOffCall(CallState s) { return s == CALL_IDLE || IsLocalClip(s); }

// Back at idle from these, the error the engine gave for the call stays on
// show; from the others it is dropped.
constexpr bool KeepsErrorAtIdle(CallState s) {
    return s == CALL_FAILED || s == CALL_CONNECTING || s == CALL_LINK_UP || s == CALL_CONNECTED;
}

constexpr bool IsClipPaused(CallState s) { return s == CALL_CLIP_PAUSED || s == CALL_CONNECTED_CLIP_PAUSED; }

// Where a clip may be loaded or started: at idle or in a connected call.
constexpr bool TakesClip(CallState s) { return s == CALL_IDLE || s == CALL_CONNECTED; }

// The playing state a clip started in s enters.
constexpr CallState ClipPlayingFrom(CallState s) {
    return s == CALL_IDLE ? CALL_CLIP_PLAYING : CALL_CONNECTED_CLIP_PLAYING;
}

// The state a clip state returns to once its clip stops.
constexpr CallState AfterClip(CallState s) { return IsLocalClip(s) ? CALL_IDLE : CALL_CONNECTED; }

// A clip state with its clip paused or resumed.
constexpr CallState ClipToggled(CallState s) {
    switch (s) {
    case CALL_CLIP_PLAYING:
        return CALL_CLIP_PAUSED;
    case CALL_CLIP_PAUSED:
        return CALL_CLIP_PLAYING;
    case CALL_CONNECTED_CLIP_PLAYING:
        return CALL_CONNECTED_CLIP_PAUSED;
    case CALL_CONNECTED_CLIP_PAUSED:
        return CALL_CONNECTED_CLIP_PLAYING;
    default:
        return s;
    }
}
