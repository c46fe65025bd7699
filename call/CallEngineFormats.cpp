// The call engine's format negotiation: the formats of both directions, the
// call's entry into the connected state, and the delay buffers they size.
#include <cstdio>
#include <new>

#include "call/CallEngine.h"
#include "call/CallStates.h"
#include "call/FormatNegotiation.h"
#include "call/FormatRules.h"
#include "common/MainWindowMessages.h"
#include "common/Settings.h"
#include "common/TransportKinds.h"
#include "platform/Clock.h"

int CCallEngine::EnterConnected() {
    if (!m_manager || !m_audio) return 0;
    m_audio->SetPlayLevel(m_playLevel.load(std::memory_order_relaxed));
    m_audio->SetClipGain(m_clipLevel.load(std::memory_order_relaxed));
    const int kind = Kind();
    if (IsAnswering() || IsGroupReceiver(kind)) {
        if (!m_audio->StartAsio()) {
            TakeAudioError();
            m_manager->Disconnect();
        }
        Post(WM_ENGINE_RX_INDICATOR, 16, kind);
        Post(WM_ENGINE_TX_INDICATOR, m_session->encodeFormat.direction == DIRECTION_RECEIVE_ONLY ? 0 : 16,
             kind);
        ReadAnswerSettings(m_settings, kind, m_answer);
    } else {
        const BufferingValues& b = m_session->buffering;
        m_manager->SetBuffering(b.connectionType, b.bufferingMode, b.bufferMs);
        CreateSendDelayBuffer();
        m_audio->SetSendFormat(&m_session->encodeFormat);
        m_manager->SetSendFormat(&m_session->encodeFormat);
        if (!m_audio->OpenEncoder()) {
            TakeAudioError();
            return 0;
        }
        m_session->sendFlushWatch.Start(600);
        Post(WM_ENGINE_ENCODER_FORMAT, 0, 0);
        // The kind of the call placed here: the reported connection is only
        // filled when the link reports one, as on answered calls.
        Post(WM_ENGINE_TX_INDICATOR, 32, kind);
        if (m_session->encodeFormat.direction != DIRECTION_SEND_ONLY) Post(WM_ENGINE_RX_INDICATOR, 16, kind);
    }
    if (m_programName.empty()) return 0;
    m_readings.ClearLevels(1);
    m_readings.ClearLevels(0);
    m_session->bytesSent = 0;
    m_session->bytesReceived = 0;
    m_readings.ClearRates();
    m_session->rateWindow.Start(kRateWindowMs);
    SetState(CALL_CONNECTED);
    return 1;
}

void CCallEngine::PublishDecoderFormat(const AudioFormat& f) {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_reportedDecodeFormat = f;
}

void CCallEngine::PublishRequestedSendFormat(const AudioFormat& f) {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_reportedEncodeFormat = f;
}

void CCallEngine::OnReceiveFormat() {
    NormalizeFormat(m_session->peerFormat, FormatUse::Received, m_fastCpu.load(std::memory_order_relaxed));
    const int kind = Kind();
    const bool groupReceiver = IsGroupReceiver(kind);
    switch (JudgePeerFormat(m_session->peerFormat, groupReceiver)) {
    case PeerFormatVerdict::kTake:
        break;
    case PeerFormatVerdict::kIgnore:
        return;
    case PeerFormatVerdict::kRefuse: {
        // Short enough for the 80 characters a control application is sent.
        char text[160];
        const AudioFormat& f = m_session->peerFormat;
        std::snprintf(text, sizeof text,
                      "Cannot receive the remote's format: coding %d, %d Hz, mode %d, %d bytes",
                      static_cast<int>(f.codingType), static_cast<int>(f.sampleRate),
                      static_cast<int>(f.deviceMode), static_cast<int>(f.frameBytes));
        SetErrorText(text);
        m_manager->Refuse();
        return;
    }
    }
    if (IsGroupSender(kind) && m_mainWindow.load(std::memory_order_relaxed)) {
        Post(WM_ENGINE_TX_INDICATOR, IsEmptyFormat(m_session->peerFormat) ? 16 : 32, kind);
        return;
    }
    if (SameFormat(m_session->peerFormat, m_session->decodeFormat)) return;
    m_session->decodeFormat = m_session->peerFormat;
    if (IsEmptyFormat(m_session->decodeFormat)) {
        DropDecoderFormat(kind);
        return;
    }
    if (IsAnswering()) {
        BufferingValues b = m_session->buffering;
        m_manager->GetBuffering(&b.connectionType, &b.bufferingMode, &b.bufferMs);
        SetBuffering(b);
    }
    m_session->decodeFormat = DecodeFormatFor(m_session->decodeFormat, m_session->encodeFormat);
    m_session->lateAudio = CLateAudio();  // the new format's level is learnt afresh
    if (!IsCallConnected(GetState())) {
        if (!EnterConnected()) {
            m_manager->Disconnect();
            return;
        }
    }
    CreateReceiveDelayBuffer();
    int deviceChanged = 0;
    if (!m_audio->SetReceiveFormat(&m_session->decodeFormat, &deviceChanged)) {
        TakeAudioError();
        if (groupReceiver) {
            // The group stays joined: a later format may well play.
            DropDecoderFormat(kind);
            return;
        }
        m_manager->Disconnect();
        return;
    }
    if (EncoderDropsAptxSync(m_session->encodeFormat, m_session->decodeFormat)) {
        m_session->encodeFormat.aptxOption = 0;
        m_audio->ChangeSendFormat(&m_session->encodeFormat);
    }
    if (m_session->buffering.connectionType == CONNTYPE_1)
        m_audio->SetDeviceBuffering(FactsOfKind(kind).unbufferedInputBuffering, PLAYBACK_VERY_LOW_DELAY, 0);
    else
        m_audio->SetDeviceBuffering(CAPTURE_NETWORK, m_session->buffering.connectionType, 0);
    if (deviceChanged) m_session->deviceChangeWatch.Start(250);
    if (IsAnswering()) ChooseAnswerFormat();
    if (m_session->receiveDelay) {
        m_audio->SetOutputMute(0);
        m_audio->PauseOutput(1);
    }
    PublishDecoderFormat(m_session->decodeFormat);
    Post(WM_ENGINE_DECODER_FORMAT, 0, kind);
    Post(WM_ENGINE_RX_INDICATOR, m_session->decodeFormat.direction == DIRECTION_SEND_ONLY ? 0 : 32, kind);
}

void CCallEngine::DropDecoderFormat(int kind) {
    m_session->decodeFormat = AudioFormat();
    PublishDecoderFormat(m_session->decodeFormat);
    m_audio->CloseDecoder();
    m_readings.ClearLevels(0);
    Post(WM_ENGINE_DECODER_FORMAT, 0, kind);
    Post(WM_ENGINE_RX_INDICATOR, 16, kind);
}

void CCallEngine::ChooseAnswerFormat() {
    if (IsEmptyFormat(m_session->decodeFormat)) return;
    m_session->proposedEncodeFormat =
        ::ChooseAnswerFormat(m_session->decodeFormat, m_session->proposedEncodeFormat, m_answer, Kind(),
                             m_fastCpu.load(std::memory_order_relaxed));
    ApplySendFormat();
}

void CCallEngine::ApplySendFormat() {
    AudioFormat candidate = m_session->proposedEncodeFormat;
    if (m_connectionActive.load(std::memory_order_relaxed)) MatchAptxOptionToTransport(candidate, Kind());
    if (SameFormat(candidate, m_session->encodeFormat)) return;
    if (!m_connectionActive.load(std::memory_order_relaxed)) {
        m_session->encodeFormat = candidate;
        return;
    }
    if (!m_audio || !m_manager) return;
    if (!m_audio->ChangeSendFormat(&candidate)) {
        TakeAudioError();
        m_manager->Disconnect();
        return;
    }
    m_manager->SetSendFormat(&candidate);
    const bool wasEmpty = IsEmptyFormat(m_session->encodeFormat);
    m_session->encodeFormat = candidate;
    PublishRequestedSendFormat(candidate);
    if (wasEmpty) {
        CreateSendDelayBuffer();
        m_session->sendFlushWatch.Start(600);
    }
    const int kind = Kind();
    Post(WM_ENGINE_ENCODER_FORMAT, 0, kind);
    Post(WM_ENGINE_TX_INDICATOR, 32, kind);
}

int CCallEngine::SizeDelayBuffer(std::unique_ptr<CDelayBuffer>& buffer, const AudioFormat& format,
                                 bool receiveSide) {
    if (!buffer) buffer.reset(new (std::nothrow) CDelayBuffer());
    if (!buffer) return 0;
    CCallSession& call = *m_session;
    if (call.buffering.bufferingMode == BUFMODE_FIXED)
        SetDelayBufferTime(call.buffering.bufferMs + call.buffering.bufferMs / 10);
    const uint32_t capacity = DelayBufferCapacity(format, call.delayBufferTime);
    // A format without a frame duration has no defined size: unbuffered.
    if (capacity == 0 || !buffer->Allocate(capacity, static_cast<uint32_t>(format.frameBytes))) {
        buffer.reset();
        m_readings.SetDelayBuffer(receiveSide, 0, -1);
        return 0;
    }
    m_readings.SetDelayBuffer(receiveSide, capacity, 0);
    return 1;
}

void CCallEngine::CreateSendDelayBuffer() {
    if (m_session->buffering.connectionType != CONNTYPE_3) return;
    SizeDelayBuffer(m_session->sendDelay, m_session->encodeFormat, false);
}

void CCallEngine::CreateReceiveDelayBuffer() {
    if (m_session->buffering.connectionType != CONNTYPE_3) return;
    if (FactsOfKind(Kind()).receiveDelayFromMode)
        SetDelayBufferTime(m_session->buffering.bufferingMode != BUFMODE_MEASURE_RELIABLE ? 400 : 1000);
    SizeDelayBuffer(m_session->receiveDelay, m_session->decodeFormat, true);
}
