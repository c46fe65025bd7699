// The coded audio each pass of a connected call moves: from the link through
// the receive delay buffer (if any) to the decoder, and from the encoder
// through the send delay buffer (if any) to the link.
#include "call/CallEngine.h"
#include <algorithm>

#include "call/FormatRules.h"
#include "codecs/CodingTable.h"
#include "common/Codes.h"
#include "common/TransportKinds.h"
#include "platform/Clock.h"

namespace {

// Coded bytes a pass moves from `have` into `room`: one frame of the format,
// or for MPEG whatever fits, since its frames are found by their own headers
// downstream and may be longer or shorter than announced.
int PassBytes(const AudioFormat& format, int have, int room) {
    const int f = format.frameBytes;
    if (MpegLayerOf(format.codingType) != 0) return std::max(std::min({have, room, kPassBufferBytes}), 0);
    return have >= f && room >= f ? f : 0;
}

}  // namespace

void CCallEngine::ReceiveStep() {
    CCallSession& call = *m_session;
    if (!IsEmptyFormat(call.decodeFormat)) {
        DropLateAudio();
        if (call.receiveDelay)
            ReceiveBuffered();
        else
            ReceiveDirect();
        m_audio->ProcessPlayback();
        if (call.unmuteWatch.IsExpired()) {
            m_audio->SetOutputMute(0);
            call.unmuteWatch.Stop();
            if (FactsOfKind(Kind()).identityAtUnmute) SendLocalIdentity();
        }
        return;
    }
    int reportedKind;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        reportedKind = m_reportedConnection.kind;
    }
    if (FactsOfKind(reportedKind).flushesUndecoded) m_manager->FlushReceive();
}

void CCallEngine::ReceiveBuffered() {
    CCallSession& call = *m_session;
    const int f = call.decodeFormat.frameBytes;
    if (f <= 0 || f > kPassBufferBytes) return;
    uint8_t buffer[kPassBufferBytes];
    const int in = PassBytes(call.decodeFormat, m_manager->GetReceiveAvailable(),
                             static_cast<int>(std::min<uint32_t>(call.receiveDelay->GetFreeSpace(), INT32_MAX)));
    if (in > 0) {
        const int n = m_manager->ReadAudio(buffer, in);
        if (n > 0) {
            call.bytesReceived += n;
            call.receiveDelay->Write(buffer, static_cast<uint32_t>(n));
        }
    }
    const int p = static_cast<int>(call.receiveDelay->GetFillPercent());
    m_readings.SetFill(true, p);
    if (p < 70) {
        m_audio->SetDeviceBuffering(CAPTURE_NETWORK, PLAYBACK_CALL_STEERED, 1);
    } else if (p < 90) {
        m_audio->SetDeviceBuffering(CAPTURE_NETWORK, PLAYBACK_CALL_STEERED, 0);
    } else {
        m_audio->SetDeviceBuffering(CAPTURE_NETWORK, PLAYBACK_CALL_STEERED, -1);
        m_audio->PauseOutput(0);
    }
    const int out = PassBytes(call.decodeFormat, kPassBufferBytes, m_audio->GetReceiveSpace());
    if (out > 0) {
        const uint32_t n = call.receiveDelay->Read(buffer, static_cast<uint32_t>(out));
        if (n > 0)
            m_audio->PutReceiveData(buffer, static_cast<int>(n));
        else if (p < 5 && call.buffering.bufferingMode == BUFMODE_FIXED)
            m_audio->PauseOutput(1);
    }
    int l = 0, r = 0;
    m_audio->GetLevels(0, &l, &r);
    m_readings.SetLevels(0, l, r);
}

void CCallEngine::ReceiveDirect() {
    CCallSession& call = *m_session;
    const int f = call.decodeFormat.frameBytes;
    if (f <= 0 || f > kPassBufferBytes) return;
    const int want = PassBytes(call.decodeFormat, m_manager->GetReceiveAvailable(), m_audio->GetReceiveSpace());
    if (want <= 0) return;
    uint8_t buffer[kPassBufferBytes];
    const int n = m_manager->ReadAudio(buffer, want);
    if (n <= 0) return;
    call.bytesReceived += n;
    if (call.deviceChangeWatch.IsExpired()) {
        if (!IsAnswering() && !call.identitySent) {
            SendLocalIdentity();
            call.identitySent = 1;
        }
        call.deviceChangeWatch.Stop();
        call.unmuteWatch.Start(1000);
    }
    m_audio->PutReceiveData(buffer, n);
    int l = 0, r = 0;
    m_audio->GetLevels(0, &l, &r);
    m_readings.SetLevels(0, l, r);
}

void CCallEngine::AudioStep() {
    m_audio->EncodeCapture();
    if (m_session->sendDelay)
        SendBuffered();
    else
        SendDirect();
    if (m_manager->IsIsdnSendStarved()) m_audio->StretchCapture();
}

void CCallEngine::SendBuffered() {
    CCallSession& call = *m_session;
    const int f = call.encodeFormat.frameBytes;
    if (f <= 0 || f > kPassBufferBytes) return;
    uint8_t buffer[kPassBufferBytes];
    if (m_audio->GetSendFill() >= f && call.sendDelay->GetFreeSpace() >= static_cast<uint32_t>(f)) {
        const int n = m_audio->GetSendData(buffer, f);
        int l = 0, r = 0;
        m_audio->GetLevels(1, &l, &r);
        m_readings.SetLevels(1, l, r);
        if (n > 0) call.sendDelay->Write(buffer, static_cast<uint32_t>(n));
    }
    m_readings.SetFill(false, static_cast<int>(call.sendDelay->GetFillPercent()));
    if (m_manager->GetSendSpace() >= f) {
        const uint32_t n = call.sendDelay->Read(buffer, static_cast<uint32_t>(f));
        if (n > 0 && m_manager->WriteAudio(buffer, static_cast<int>(n))) call.bytesSent += n;
    }
}

void CCallEngine::SendDirect() {
    CCallSession& call = *m_session;
    const int f = call.encodeFormat.frameBytes;
    if (f <= 0 || f > kPassBufferBytes) return;
    if (m_manager->GetSendSpace() < f || m_audio->GetSendFill() < f) return;
    uint8_t buffer[kPassBufferBytes];
    const int n = m_audio->GetSendData(buffer, f);
    if (n <= 0) return;
    int l = 0, r = 0;
    m_audio->GetLevels(1, &l, &r);
    m_readings.SetLevels(1, l, r);
    if (call.sendFlushWatch.IsExpired()) {
        if (call.encodeFormat.sampleRate == 8000) {
            m_audio->FlushCapture();
            m_manager->DiscardSendData();
        }
        call.sendFlushWatch.Stop();
    }
    if (m_manager->WriteAudio(buffer, n)) call.bytesSent += n;
}
