#pragma once
// What each call state means to the engine. The states themselves (and their
// numbers, which the main window and the remote-control port see) are
// CallState in common/Codes.h; these questions are asked of them in one place.
#include "common/Codes.h"

// Audio flows to and from the peer, the clip played into the call included.
constexpr bool IsCallConnected(CallState s) {
    return s == CALL_CONNECTED || s == CALL_CONNECTED_CLIP_PLAYING || s == CALL_CONNECTED_CLIP_PAUSED;
}

// A peer is on the line: the bandwidth check or the call proper.
constexpr bool IsCallUp(CallState s) { return s == CALL_CHECKING || IsCallConnected(s); }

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
