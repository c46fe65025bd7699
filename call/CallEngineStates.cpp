// The call engine's states: what entering each one does, a call's start from
// the stored request, and its end.
#include "call/CallEngine.h"
#include "call/CallStates.h"
#include "call/FormatRules.h"
#include "common/MainWindowMessages.h"
#include "common/SharedState.h"
#include "common/TransportKinds.h"
#include "net/ControlFrame.h"

void CCallEngine::SetState(CallState s) {
    const CallState previous = GetState();
    if (s == previous) return;
    m_callState.store(s, std::memory_order_relaxed);
    m_powerGuard.Apply(s);
    if (m_manager) m_manager->SetLinkCheck(s == CALL_CHECKING);
    if (s == CALL_LINK_UP) {
        m_startGuard.Arm();
    } else if (s != CALL_CHECKING) {
        m_startGuard.Disarm();
    }
    switch (s) {
    case CALL_NONE:
        m_connectionActive.store(0, std::memory_order_relaxed);
        break;
    case CALL_IDLE:
        if (m_connectionActive.load(std::memory_order_relaxed)) EndConnection();
        break;
    case CALL_FAILED:
        if (m_manager) m_manager->ClearFailure();
        break;
    case CALL_CONNECTING:
    case CALL_CHECKING:
    case CALL_CONNECTED:
        m_connectionActive.store(1, std::memory_order_relaxed);
        break;
    case CALL_LINK_UP:
        Post(WM_ENGINE_STATE, CALL_LINK_UP, Kind());
        if (IsCallUp(previous)) {
            EndConnection();
            break;
        }
        m_connectionActive.store(1, std::memory_order_relaxed);
        if (!OnLinkUp()) {
            m_manager->Disconnect();
            return;
        }
        break;
    default:
        break;
    }
    // A nested change (48 on to 49 or 50) has posted its own state already.
    if (GetState() == s) Post(WM_ENGINE_STATE, static_cast<WPARAM>(s), Kind());
}

// The link is up: the call goes on as its kind's row says.
int CCallEngine::OnLinkUp() {
    CCallSession& call = *m_session;
    const int kind = Kind();
    const TransportKindFacts& facts = FactsOfKind(kind);
    if (facts.agreesBuffering) {
        if (!IsAnswering()) {
            uint8_t bytes[kBufferingValuesBytes];
            StoreBufferingValues(call.buffering, bytes);
            m_manager->SendControl(CTRL_BUFFERING, bytes, kBufferingValuesBytes);
        }
        return (call.buffering.connectionType == CONNTYPE_3 || IsAnswering()) ? StartBandwidthCheck()
                                                                              : EnterConnected();
    }
    // A sender plays nothing back: it needs no buffering of its own.
    if (facts.alwaysUnbuffered || IsGroupSender(kind)) SetConnectionType(CONNTYPE_1);
    const int ok = EnterConnected();
    if (ok && facts.identityAtLinkUp) SendLocalIdentity();
    return ok;
}

void CCallEngine::ConnectStoredEntry() {
    if (!m_manager || !m_audio) return;
    const CallState state = GetState();
    if (IsLocalClip(state)) {
        if (!m_audio->StopClip()) return;
        SetState(CALL_IDLE);
    } else if (state != CALL_IDLE) {
        return;
    }
    PhonebookEntry request;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        request = m_connectRequest;
    }
    CCallSession& call = *m_session;
    m_connection = request.connection;
    BufferingValues buffering;
    buffering.connectionType = request.connection.connectionType;
    buffering.bufferingMode = request.connection.bufferingMode;
    buffering.bufferMs = request.connection.bufferMs;
    SetBuffering(buffering);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        call.encodeFormat = m_reportedEncodeFormat;
        m_errorText.clear();
    }
    MatchAptxOptionToTransport(call.encodeFormat, m_connection.kind);
    if (FactsOfKind(m_connection.kind).alwaysUnbuffered) SetConnectionType(CONNTYPE_1);
    m_errorCode.store(0, std::memory_order_relaxed);
    m_manager->SetSendFormat(&call.encodeFormat);
    if (m_manager->Connect(&m_connection)) {
        if (!m_audio->StartAsio()) {
            TakeAudioError();
            m_manager->Disconnect();
        }
        return;
    }
    const int e = m_manager->GetLastError(m_connection.kind);
    if (e) m_errorCode.store(e, std::memory_order_relaxed);
    // Nothing of the attempt may outlive it: a send format left here would
    // pass for the one an answered call already sends, and that call would
    // never open its encoder.
    call.encodeFormat = AudioFormat();
    m_manager->SetSendFormat(&call.encodeFormat);
    m_connection = ConnectionInfo();
    SetState(CALL_FAILED);
}

// The call's session goes with it (its codecs, delay buffers, formats and
// timers); the next call starts from a fresh one, a fresh audio engine and a
// fresh connection manager.
void CCallEngine::EndConnection() {
    if (m_audio) {
        m_audio->CloseEncoder();
        m_audio->CloseDecoder();
    }
    m_session.emplace();
    m_readings.Clear();
    CreateAudioEngine();
    if (CreateConnectionManager()) m_manager->StartListening();
    m_connectionActive.store(0, std::memory_order_relaxed);
    Post(WM_ENGINE_ENCODER_FORMAT, 0, 0);
    Post(WM_ENGINE_DECODER_FORMAT, 0, 0);
}

void CCallEngine::OnPeerIdentity() {
    uint8_t bytes[kStationIdentityBytes];
    if (!m_manager->ReadControl(bytes, static_cast<int>(kStationIdentityBytes))) return;
    const StationIdentity peer = LoadStationIdentity(bytes);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_peerIdentity = peer;
    }
    if (m_shared) m_shared->peerIdentity = peer;
    const CCallSession& call = *m_session;
    LPARAM lParam = 0;
    if (IsAnswering()) {
        SendLocalIdentity();
        m_session->identitySent = 1;
    } else if (call.buffering.connectionType == CONNTYPE_3 && call.buffering.bufferingMode == BUFMODE_FIXED &&
               peer.versionNumber < kFixedDelayPeerVersion) {
        lParam = ERROR_REMOTE_NO_FIXED_DELAY;
    }
    Post(WM_ENGINE_REMOTE_IDENTITY, 0, lParam);
}

void CCallEngine::SetBuffering(const BufferingValues& values) {
    m_session->buffering = values;
    m_readings.SetBuffering(values.connectionType, m_session->delayBufferTime);
}

void CCallEngine::SetConnectionType(int connectionType) {
    BufferingValues values = m_session->buffering;
    values.connectionType = connectionType;
    SetBuffering(values);
}

void CCallEngine::SetDelayBufferTime(int ms) {
    m_session->delayBufferTime = ms;
    m_readings.SetBuffering(m_session->buffering.connectionType, ms);
}
