/*
 * Decides, as plain flags, which main-window menus and player controls are enabled for a call
 * state, and converts clip sizes and times for the player. UpdateConnectionMenus and
 * UpdatePlayMenus change only the fields their cases touch, so a MainMenuState carries earlier
 * decisions from call to call. ComputePlayerControls builds a fresh set from its defaults each
 * time.
 */
#include "ui/MainMenus.h"

#include <cstdio>

#include "call/CallStates.h"

// In MiniISDN mode only File and Help come back at idle. The three connection states disable all
// four popups, and every other state leaves them as they were.
void UpdateConnectionMenus(MainMenuState& menus, int state, bool miniIsdn) {
    switch (state) {
        case CALL_IDLE:
            menus.file = menus.help = true;
            menus.view = menus.settings = !miniIsdn;
            menus.openPhonebook = menus.savePhonebook = menus.helpItem = !miniIsdn;
            break;
        case CALL_CONNECTING:
        case CALL_LINK_UP:
        case CALL_CONNECTED: menus.file = menus.view = menus.settings = menus.help = false; break;
        default: break;
    }
}

void UpdatePlayMenus(MainMenuState& menus, int state, bool miniIsdn, bool libraryShown, bool clipSelected) {
    if (miniIsdn) {
        menus.play = false;
        return;
    }
    // With the library hidden, the Play popup follows only IsCallConnected's verdict. Its items
    // are cleared when the popup is enabled and left alone otherwise.
    if (!libraryShown) {
        const bool connected = IsCallConnected(CallStateOf(state));
        menus.play = !connected;
        if (!connected) menus.playItem = menus.pauseItem = menus.stopItem = menus.previousNext = false;
        return;
    }
    menus.play = true;
    switch (state) {
        case CALL_IDLE:
        case CALL_CONNECTED:
            // Show Library is offered only at idle, not while connected.
            menus.showLibrary = state == CALL_IDLE;
            menus.playItem = menus.previousNext = clipSelected;
            menus.pauseItem = menus.stopItem = false;
            break;
        case CALL_CLIP_PLAYING:
        case CALL_CONNECTED_CLIP_PLAYING:
            menus.showLibrary = menus.playItem = false;
            menus.pauseItem = menus.stopItem = true;
            break;
        case CALL_CLIP_PAUSED:
        case CALL_CONNECTED_CLIP_PAUSED:
            menus.showLibrary = false;
            menus.playItem = menus.pauseItem = menus.stopItem = true;
            break;
        default: break;
    }
}

PlayerControls ComputePlayerControls(int state, bool libraryShown, bool clipSelected, bool noSend) {
    const CallState s = CallStateOf(state);
    const bool idle = IsOffCall(s);
    const bool connected = IsCallConnected(s);
    const bool clipActive = IsClip(s);
    const bool paused = IsClipPaused(s);
    PlayerControls c;
    c.list = c.trackbar = libraryShown;
    c.closeLibrary = c.add = libraryShown && idle && !clipActive;
    c.remove = libraryShown && idle && clipSelected && !clipActive;
    c.play = libraryShown && clipSelected && (idle || connected) && !noSend;
    c.pause = c.stop = libraryShown && clipActive;
    c.minimizeBox = !connected;
    c.playShowsActive = clipActive;
    c.pauseShowsPaused = paused;
    return c;
}

int ClipLengthMs(const std::string& path, uintmax_t bytes) {
    // 48 kHz 16-bit: a stereo clip holds 192 bytes a millisecond, a mono one 96.
    const bool stereo = path.size() >= 4 && path[path.size() - 4] == 's';
    // Example: 1,920,000 bytes are 10,000 ms in stereo and 20,000 ms in mono. The division drops
    // any part of a millisecond.
    return static_cast<int>(bytes / (stereo ? 192u : 96u));
}

std::string FormatClipTime(int ms) {
    // The 50 ms rounds to the nearest tenth. Example: 61,234 ms becomes 61,284, giving 1 minute,
    // 61 - 60 = 1 second and 284 / 100 = 2 tenths, so "1:01.2". A negative input shows as
    // "0:00.0".
    const int t = (ms < 0 ? 0 : ms) + 50;
    const int minutes = t / 60000;
    const int seconds = t / 1000 - 60 * minutes;
    const int tenths = (t % 1000) / 100;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%d", minutes, seconds, tenths);
    return text;
}
