#pragma once
// Everything one call is made of on the worker's side: the buffering the two
// stations agreed, the formats of both directions, the delay buffers, the
// byte counts behind the rates, the timers of the call's start and of its
// bandwidth check. The engine makes a fresh one when a call ends, so the next
// call (with what the operator sets for it beforehand, the send format first)
// starts from nothing the last one left.
//
// Threads: the engine's worker only (and the tests that run its passes).
#include <cstdint>
#include <memory>

#include "call/LateAudio.h"
#include "common/DelayBuffer.h"
#include "common/Records.h"
#include "common/Stopwatch.h"
#include "net/ControlFrame.h"

struct CCallSession {
    // Written through the engine's SetBuffering and SetDelayBufferTime, which
    // the window's readings follow.
    BufferingValues buffering;  // connection type, buffering mode, fixed buffer
    int delayBufferTime = 0;    // ms, measured or fixed
    int identitySent = 0;       // this station's identity went to the peer
    bool deviceLost = false;    // a sound device went away: the call ends on that, not on the link

    AudioFormat encodeFormat;          // what the encoder runs and the peer is told
    AudioFormat decodeFormat;          // what the decoder runs
    AudioFormat peerFormat;            // as the peer announced it, completed
    AudioFormat proposedEncodeFormat;  // the send format to change to next

    std::unique_ptr<CDelayBuffer> receiveDelay;
    std::unique_ptr<CDelayBuffer> sendDelay;
    CLateAudio lateAudio;  // what of the received audio waited too long

    // 64-bit: 48 kHz stereo PCM moves 192000 bytes a second, and the rate
    // takes bytes x 8000.
    int64_t bytesSent = 0;
    int64_t bytesReceived = 0;
    CStopwatch rateWindow;
    CStopwatch unmuteWatch;
    CStopwatch deviceChangeWatch;
    CStopwatch sendFlushWatch;

    // The delay measurement and bandwidth check of a TCP call.
    CStopwatch delayWatch;
    CStopwatch keepAliveWatch;
    uint32_t checkStart = 0;
    uint32_t sendStart = 0;
    uint32_t receiveStart = 0;
};
