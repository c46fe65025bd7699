// The call engine drops received audio that waited too long: what is late
// goes, so that the call plays as late as its buffering set, whatever the
// link did.
#include <algorithm>

#include "call/CallEngine.h"
#include "call/FormatRules.h"
#include "common/TransportKinds.h"
#include "platform/Clock.h"

namespace {
// Waits this much longer than the call's settled level are the link's jitter.
constexpr int kJitterMs = 25;
// A receive delay buffer plays from this fill on (percent of its capacity);
// what it holds beyond that waits on top of the call's level.
constexpr uint32_t kPlayingFillPercent = 90;
// Frames dropped in one pass at most: a pass stays short.
constexpr int kMostDropsAPass = 64;

uint32_t DelayBufferExcess(const CDelayBuffer& buffer) {
    const uint32_t level = buffer.GetCapacity() / 100 * kPlayingFillPercent;
    return buffer.GetFill() > level ? buffer.GetFill() - level : 0;
}
}  // namespace

void CCallEngine::DropLateAudio() {
    CCallSession& call = *m_session;
    const int f = call.decodeFormat.frameBytes;
    const int64_t bitRate = call.decodeFormat.bitRate;
    if (f <= 0 || f > kPassBufferBytes || bitRate <= 0 || !FactsOfKind(Kind()).deliversLate) return;
    const uint32_t now = timeGetTime();
    if (!call.lateAudio.IsStarted()) call.lateAudio.Start(kJitterMs, now);
    const auto ms = [bitRate](int64_t bytes) { return static_cast<int>(bytes * 8000 / bitRate); };
    const auto excess = [&] { return call.receiveDelay ? DelayBufferExcess(*call.receiveDelay) : 0u; };
    call.lateAudio.Observe(ms(int64_t{m_manager->GetReceiveBacklog()} + excess()) + m_audio->GetPlaybackQueuedMs(),
                           now);
    if (call.lateAudio.ShortMs() > 0) {
        // A delay buffer fills itself again to its level; a direct call's
        // queue is topped up with silence.
        if (!call.receiveDelay) m_audio->QueuePlaybackSilence(call.lateAudio.ShortMs());
        call.lateAudio.ToppedUp(now);
    }
    // Whole frames go, as many as come nearest to what is late.
    const int frameMs = std::max(ms(f), 1);
    if (call.lateAudio.LateMs() > 0 && 2 * call.lateAudio.LateMs() < frameMs)
        call.lateAudio.Dropped(call.lateAudio.LateMs(), now);
    uint8_t scratch[kPassBufferBytes];
    for (int i = 0; i < kMostDropsAPass && 2 * call.lateAudio.LateMs() >= frameMs; ++i) {
        // The oldest goes first: what the delay buffer holds beyond its level.
        int n = 0;
        if (excess() >= static_cast<uint32_t>(f))
            n = static_cast<int>(call.receiveDelay->Read(scratch, static_cast<uint32_t>(f)));
        else if (m_manager->GetReceiveAvailable() >= f)
            n = m_manager->ReadAudio(scratch, f);
        if (n <= 0) break;
        call.lateAudio.Dropped(std::max(ms(n), 1), now);
        if (2 * call.lateAudio.LateMs() < frameMs) call.lateAudio.Dropped(call.lateAudio.LateMs(), now);
    }
}
