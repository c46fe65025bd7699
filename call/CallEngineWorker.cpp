// The call engine's worker: its loop and passes, the commands from the
// mailbox, and what the link reports.
#include <algorithm>
#include <string>

#include "call/CallEngine.h"
#include "call/CallStates.h"
#include "common/MainWindowMessages.h"
#include "common/SharedState.h"
#include "common/TransportKinds.h"
#include "net/ControlFrame.h"
#include "platform/Clock.h"
#include "platform/WinSockErrors.h"

void CCallEngine::WorkerMain() {
    Run();
    m_stopped.store(1, std::memory_order_release);
}

void CCallEngine::Run() {
    if (m_programFile[0] == '\0' || !m_run.load(std::memory_order_acquire)) return;
    m_passStart = timeGetTime();
    while (m_run.load(std::memory_order_acquire)) {
        Pass();
        if (MovesAudio(GetState())) {
            if (timeGetTime() - m_passStart < 10) Sleep(3);
        } else {
            Sleep(24);
        }
    }
}

void CCallEngine::Pass() {
    const uint32_t now = timeGetTime();
    if (m_shared) m_shared->engineClock = now;
    m_passStart = now;
    const uint32_t n = m_passCount.load(std::memory_order_relaxed);
    m_passLog[n % kPassLogSize] = now;
    m_passCount.store(n + 1, std::memory_order_release);

    ProcessCommand();
    // A manager or audio engine that could not be rebuilt leaves nothing to drive.
    if (!m_manager || !m_audio) return;
    if (m_idle && GetState() == CALL_IDLE) return;
    PollLink();
    if (!m_manager) return;
    HandleControlFrame();
    EndStalledStart();
    const CallState state = GetState();
    if (state == CALL_CHECKING) {
        RunBandwidthCheck();
    } else if (IsClip(state)) {
        int played = 0, length = 0;
        if (IsLocalClip(state)) {
            m_audio->ProcessPlayback();
            int l = 0, r = 0;
            m_audio->GetLevels(0, &l, &r);
            m_readings.SetLevels(0, l, r);
        }
        const int finished = m_audio->GetClipPosition(&played, &length);
        m_clipPlayed.store(played, std::memory_order_relaxed);
        m_clipLength.store(length, std::memory_order_relaxed);
        if (finished) {
            m_audio->StopClip();
            SetState(AfterClip(state));
        }
    }
    // A clip that ended in a call leaves the call to run on in this pass.
    if (IsCallConnected(state) && IsCallUp(GetState())) {
        ReceiveStep();
        AudioStep();
        UpdateRates();
        EndOnLostDevice();
    }
    if (!m_startedPosted) {
        const HWND window = m_mainWindow.load(std::memory_order_acquire);
        if (window && PostMessage(window, WM_ENGINE_STARTED, 0, 0)) m_startedPosted = 1;
    }
}

// A start that outlasts its bound ends as a connection time-out would.
void CCallEngine::EndStalledStart() {
    if (!m_startGuard.TakeExpiry()) return;
    if (!IsCallStarting(GetState())) return;
    int none = 0;
    m_errorCode.compare_exchange_strong(none, ws::WSAETIMEDOUT, std::memory_order_relaxed);
    m_manager->Disconnect();
}

// A device that went away leaves nothing to carry the call: it ends at once,
// saying which device it was.
void CCallEngine::EndOnLostDevice() {
    if (m_session->deviceLost || !m_audio->TakeDeviceLoss()) return;
    m_session->deviceLost = true;
    TakeAudioError();
    m_manager->Disconnect();
}

void CCallEngine::UpdateRates() {
    CCallSession& call = *m_session;
    if (!call.rateWindow.IsExpired()) return;
    const uint32_t d = call.rateWindow.GetElapsed();
    if (d == 0) return;
    m_readings.SetRates(static_cast<int>(std::min<int64_t>(call.bytesReceived * 8000 / d, INT32_MAX)),
                        static_cast<int>(std::min<int64_t>(call.bytesSent * 8000 / d, INT32_MAX)));
    call.bytesReceived = 0;
    call.bytesSent = 0;
    call.rateWindow.Start(kRateWindowMs);
}

void CCallEngine::ProcessCommand() {
    const int code = m_mailbox.Peek();
    if (code == 0) return;
    const CallState state = GetState();
    switch (code) {
    case ENGINE_CMD_SEND_FORMAT: {
        AudioFormat f;
        {
            std::lock_guard<std::mutex> lock(m_recordLock);
            f = m_connectRequest.format;
            m_reportedEncodeFormat = f;
        }
        m_session->proposedEncodeFormat = f;
        ApplySendFormat();
        break;
    }
    case ENGINE_CMD_REPORT_STATE:
        Post(WM_ENGINE_STATE, static_cast<WPARAM>(state), Kind());
        break;
    case ENGINE_CMD_REINIT_AUDIO:
        if (m_audio) m_audio->ReloadDeviceSettings();
        break;
    case ENGINE_CMD_SET_PLAY_LEVEL:
        if (m_audio) m_audio->SetPlayLevel(m_playLevel.load(std::memory_order_relaxed));
        break;
    case ENGINE_CMD_RECREATE_CODECS:
        CreateAudioEngine();
        break;
    case ENGINE_CMD_RELOAD_SETTINGS:
        ReloadSettings();
        break;
    case ENGINE_CMD_RECREATE_LINK:
        if (CreateConnectionManager()) m_manager->StartListening();
        break;
    case ENGINE_CMD_CONNECT:
        ConnectStoredEntry();
        break;
    case ENGINE_CMD_CONTINUE:
        if (state == CALL_CHECKING && m_manager && !EnterConnected()) m_manager->Disconnect();
        break;
    case ENGINE_CMD_TEST_AGAIN:
        if (state == CALL_CHECKING && m_manager) {
            m_startGuard.Arm();  // the operator asked for a new check: it gets a full bound
            StartBandwidthCheck();
        }
        break;
    case ENGINE_CMD_HANGUP:
        if (m_manager) m_manager->Disconnect();
        break;
    case ENGINE_CMD_CLIP_PLAY:
        if (!m_audio) break;
        if (TakesClip(state)) {
            m_audio->SetPlayLevel(m_playLevel.load(std::memory_order_relaxed));
            m_audio->SetClipGain(m_clipLevel.load(std::memory_order_relaxed));
            if (m_audio->StartClip()) SetState(ClipPlayingFrom(state));
        } else if (IsClipPaused(state)) {
            ToggleClipPause();
        }
        break;
    case ENGINE_CMD_CLIP_PAUSE:
        if (IsClip(state)) ToggleClipPause();
        break;
    case ENGINE_CMD_CLIP_STOP:
        if (m_audio && IsClip(state) && m_audio->StopClip()) SetState(AfterClip(state));
        break;
    case ENGINE_CMD_CLIP_LOAD:
        if (m_audio && TakesClip(state)) {
            m_clipPlayed.store(0, std::memory_order_relaxed);
            m_clipLength.store(0, std::memory_order_relaxed);
            std::string file;
            {
                std::lock_guard<std::mutex> lock(m_recordLock);
                file = m_clipFile;
            }
            m_audio->LoadClip(file.c_str());
        }
        break;
    case ENGINE_CMD_CLIP_LEVEL:
        if (m_audio) m_audio->SetClipGain(m_clipLevel.load(std::memory_order_relaxed));
        break;
    case ENGINE_CMD_CLIP_FLAG_ON:
        if (m_audio) m_audio->SetMicOn(1);
        break;
    case ENGINE_CMD_CLIP_FLAG_OFF:
        if (m_audio) m_audio->SetMicOn(0);
        break;
    case ENGINE_CMD_SUSPEND_LINK:
        if (m_manager) m_manager->CloseIpTransports();
        m_idle = 1;
        break;
    case ENGINE_CMD_RESUME_LINK:
        m_idle = 0;
        if (CreateConnectionManager()) m_manager->StartListening();
        break;
    default:
        break;
    }
    m_mailbox.Done();
}

void CCallEngine::ToggleClipPause() {
    const CallState state = GetState();
    if (!IsClip(state)) return;
    const int done = IsClipPaused(state) ? m_audio->ResumeClip() : m_audio->PauseClip();
    if (done) SetState(ClipToggled(state));
}

void CCallEngine::PollLink() {
    m_manager->Poll();
    if (m_manager->TakeTransportMaskChanged()) PublishTransports();
    if (GetState() >= CALL_LINK_UP && m_manager->IsReceiveFormatChanged()) {
        m_manager->GetReceiveFormat(&m_session->peerFormat);
        OnReceiveFormat();
        if (!m_manager) return;
    }
    if (m_manager->IsConnectionInfoChanged()) {
        if (m_manager->GetConnectionInfo(&m_connection)) {
            {
                std::lock_guard<std::mutex> lock(m_recordLock);
                m_reportedConnection = m_connection;
            }
            Post(WM_ENGINE_INCOMING, 0, 0);
        }
    }
    if (!m_manager->IsStateChanged()) return;
    const int s = m_manager->GetState();
    const CallState current = GetState();
    switch (s) {
    case CONN_IDLE:
        if (current != CALL_NONE && !m_session->deviceLost && m_errorCode.load(std::memory_order_relaxed) == 0) {
            const int e = m_manager->GetLastError(0);
            if (e) m_errorCode.store(e, std::memory_order_relaxed);
        }
        SetState(CALL_IDLE);
        break;
    case CONN_CONNECTED:
        if (IsLocalClip(current)) {
            m_audio->StopClip();
            SetState(CALL_IDLE);
        }
        if (IsCallUp(current) || current == CALL_FAILED) break;
        // An answered call takes its buffering from the caller's frames, never
        // from whatever this station's last call used.
        if (m_manager->IsIncoming()) {
            SetBuffering(BufferingValues());
            SetDelayBufferTime(0);
        }
        SetState(CALL_LINK_UP);
        break;
    case CONN_FAILED:
        SetState(CALL_FAILED);
        break;
    case CONN_CONNECTING:
        SetState(CALL_CONNECTING);
        break;
    default:
        break;
    }
}

void CCallEngine::HandleControlFrame() {
    switch (m_manager->GetControlType()) {
    case 0:
        break;
    case CTRL_PEERINFO:
        OnPeerIdentity();
        break;
    case CTRL_DELAY:
        OnDelayFrame();
        break;
    case CTRL_BUFFERING: {
        uint8_t bytes[kBufferingValuesBytes];
        if (m_manager->ReadControl(bytes, kBufferingValuesBytes) && IsAnswering())
            SetBuffering(LoadBufferingValues(bytes));
        break;
    }
    default:
        m_manager->DiscardControl();
        break;
    }
}

// ---------------------------------------------------------------- small parts

void CCallEngine::Post(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND window = m_mainWindow.load(std::memory_order_acquire);
    if (window) PostMessage(window, message, wParam, lParam);
}

int CCallEngine::Kind() const { return m_manager ? m_manager->GetConnectionType() : 0; }
int CCallEngine::IsAnswering() const { return m_manager ? m_manager->IsIncoming() : 0; }

bool CCallEngine::IsGroupSender(int kind) const {
    return FactsOfKind(kind).flagMarksSender && m_connection.flag != 0;
}

bool CCallEngine::IsGroupReceiver(int kind) const {
    return FactsOfKind(kind).flagMarksSender && m_connection.flag == 0;
}

void CCallEngine::SetErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_errorText = text;
}

void CCallEngine::TakeAudioError() {
    std::string text;
    if (m_audio) m_audio->GetLastError(text);
    SetErrorText(text);
}

void CCallEngine::SendLocalIdentity() {
    uint8_t bytes[kStationIdentityBytes];
    StoreStationIdentity(m_localIdentity, bytes);
    m_manager->SendControl(CTRL_PEERINFO, bytes, static_cast<int>(kStationIdentityBytes));
}
