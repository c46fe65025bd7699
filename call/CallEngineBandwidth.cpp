// The call engine's delay measurement and bandwidth check of a TCP call.
#include <algorithm>
#include <cstring>

#include "call/CallEngine.h"
#include "call/DelayMeasurement.h"
#include "call/FormatRules.h"
#include "common/MainWindowMessages.h"
#include "net/ControlFrame.h"
#include "net/LinkCheckFiller.h"
#include "platform/Clock.h"

namespace {
constexpr int kFillerBytes = 4608;
constexpr int kBandwidthCycles = 20;
constexpr uint32_t kDelayLimitMs = 10000;
constexpr uint32_t kCountAfterMs = 1000;
constexpr uint32_t kRatesAtMs = 5000;
constexpr uint32_t kReportAfterMs = 6000;
constexpr uint32_t kKeepAliveMs = 1000;

struct Filler {
    uint8_t bytes[kFillerBytes];
    Filler() { std::memset(bytes, kLinkCheckFillerByte, sizeof bytes); }
};
const Filler kFiller;
}  // namespace

int CCallEngine::StartBandwidthCheck() {
    CCallSession& call = *m_session;
    if (call.buffering.bufferingMode == BUFMODE_FIXED) {
        SendLocalIdentity();
        return EnterConnected();
    }
    if (IsAnswering()) {
        call.delayWatch.Stop();
    } else {
        SendLocalIdentity();
        call.identitySent = 1;
        DelayFrame frame;
        frame.size = kDelayFrameBytes;
        frame.exchangeCount = 0;
        frame.connectionType = call.buffering.connectionType;
        frame.callerTime = static_cast<int32_t>(timeGetTime());
        frame.blockSize = call.encodeFormat.frameBytes;
        uint8_t bytes[kDelayFrameBytes];
        StoreDelayFrame(frame, bytes);
        m_manager->SendControl(CTRL_DELAY, bytes, kDelayFrameBytes);
        call.delayWatch.Start(kDelayLimitMs);
    }
    SetDelayBufferTime(0);
    call.keepAliveWatch.Stop();
    call.bytesSent = 0;
    call.bytesReceived = 0;
    m_readings.ClearRates();
    call.checkStart = 0;
    call.sendStart = 0;
    call.receiveStart = 0;
    SetState(CALL_CHECKING);
    return 1;
}

void CCallEngine::OnDelayFrame() {
    CCallSession& call = *m_session;
    uint8_t bytes[kDelayFrameBytes];
    if (!m_manager->ReadControl(bytes, kDelayFrameBytes)) return;
    DelayFrame frame = LoadDelayFrame(bytes);
    SetConnectionType(frame.connectionType);
    const DelayStep step =
        AdvanceDelayFrame(frame, timeGetTime(), IsAnswering(), call.delayWatch.IsExpired());
    if (step.reply) {
        StoreDelayFrame(frame, bytes);
        m_manager->SendControl(CTRL_DELAY, bytes, kDelayFrameBytes);
    }
    if (step.finished) EndDelayMeasurement(step.maxMs, step.minMs);
}

void CCallEngine::EndDelayMeasurement(uint32_t maxMs, uint32_t minMs) {
    CCallSession& call = *m_session;
    SetDelayBufferTime(DelayTimeFromMeasurement(call.buffering.bufferingMode, maxMs, minMs));
    call.bytesSent = 0;
    call.bytesReceived = 0;
    m_readings.ClearRates();
    call.checkStart = timeGetTime();
    call.sendStart = 1;
    call.receiveStart = 1;
}

void CCallEngine::RunBandwidthCheck() {
    CCallSession& call = *m_session;
    uint8_t received[kFillerBytes];
    if (call.sendStart == 0 && call.receiveStart == 0) {
        // Waiting for the user (caller) or the caller's format (answerer).
        Sleep(10);
        m_manager->ReadAudio(received, kFillerBytes);
        if (call.keepAliveWatch.IsExpired()) {
            m_manager->SendControl(CTRL_KEEPALIVE, nullptr, 0);
            call.keepAliveWatch.Start(kKeepAliveMs);
        }
        return;
    }
    for (int cycle = 0; cycle < kBandwidthCycles; ++cycle) {
        m_manager->Poll();
        // Each side offers as much filler as a cycle may carry. Writing only
        // the caller's frame size (the peer chunk) would cap the answering
        // side's sending - and so the caller's measured receive rate - at
        // one frame per cycle, far below the link's rate for small frames.
        const int n = std::min(m_manager->GetSendSpace(), kFillerBytes);
        if (n > 0 && m_manager->WriteAudio(kFiller.bytes, n)) {
            if (call.sendStart == 1 && timeGetTime() - call.checkStart > kCountAfterMs) {
                call.sendStart = timeGetTime();
                call.bytesSent = 0;
            }
            call.bytesSent += n;
        }
        Sleep(10);
        m_manager->Poll();
        const int m = m_manager->ReadAudio(received, kFillerBytes);
        if (m > 0) {
            if (call.receiveStart == 1 && timeGetTime() - call.checkStart > kCountAfterMs) {
                call.receiveStart = timeGetTime();
                call.bytesReceived = 0;
            }
            call.bytesReceived += m;
        }
        m_manager->Poll();
        Sleep(10);
    }
    const uint32_t t = timeGetTime() - call.checkStart;
    int receiveRate = -1;
    m_readings.GetRates(&receiveRate, nullptr);
    if (receiveRate == -1) {
        if (t < kRatesAtMs) return;
        const int64_t r = call.bytesReceived * 8;
        const int64_t s = call.bytesSent * 8;
        call.bytesReceived = r;
        call.bytesSent = s;
        m_readings.SetRates(BitRateOf(r, timeGetTime() - call.receiveStart),
                            BitRateOf(s, timeGetTime() - call.sendStart));
        return;
    }
    if (t <= kReportAfterMs) return;
    call.checkStart = 0;
    call.sendStart = 0;
    call.receiveStart = 0;
    if (!IsAnswering()) {
        m_startGuard.Disarm();  // from here on the start waits on this station's operator
        Post(WM_ENGINE_LOW_BANDWIDTH, 0, Kind());
    }
    call.keepAliveWatch.Start(kKeepAliveMs);
}
