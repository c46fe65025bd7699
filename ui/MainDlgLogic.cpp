#include "ui/MainDlgLogic.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/Codes.h"
#include "audio/MixerControl.h"
#include "common/MainWindowMessages.h"
#include "common/Translator.h"
#include "call/CallStates.h"
#include "call/RipProtocol.h"
#include "ui/MainPage.h"
#include "ui/pages/PageTraits.h"
#include "ui/StatusTexts.h"

namespace {

constexpr char kNotInUse[] = "(Not in use)";
constexpr int kStatusSection = 15 << 16;
constexpr int kMessageSection = CTranslator::kErrorSection << 16;
// Lines of the status section.
namespace StatusLine {
constexpr int kIdle = 0;
constexpr int kPlaying = 1;
constexpr int kPaused = 2;
constexpr int kConnecting = 3;
constexpr int kConnected = 4;
constexpr int kChecking = 5;
constexpr int kUnknown = 10;
constexpr int kLastError = 11;
}  // namespace StatusLine
// Lines of the library's section.
namespace LibraryLine {
constexpr int kConfirmRemove = 1;
}  // namespace LibraryLine
constexpr int kOriginPage = 0;
constexpr int kOriginReconnect = 16;
constexpr int kOriginAutoDial = 32;

PhonebookEntry FreshEntry() {
    PhonebookEntry entry;
    entry.format.aptxOption = 1;
    return entry;
}

StationIdentity EmptyIdentity() {
    StationIdentity id;
    std::memset(static_cast<void*>(&id), 0, sizeof id);
    return id;
}

}  // namespace

CMainDlgLogic::CMainDlgLogic(CMainEngine& engine, CTranslator& translator, CMainDlgView& view)
    : m_engine(engine), m_translator(translator), m_view(view), m_current(FreshEntry()), m_remote(EmptyIdentity()) {}

void CMainDlgLogic::SetAutoDial(int flag, const std::string& name, int kind) {
    m_autoDial = flag;
    m_autoDialName = name;
    m_autoDialKind = kind;
}

const char* CMainDlgLogic::StateText(int state, int* line) {
    int l = -1;
    const char* text = nullptr;
    switch (state) {
        case CALL_IDLE: l = StatusLine::kIdle, text = "Idle"; break;
        case CALL_CLIP_PLAYING:
        case CALL_CONNECTED_CLIP_PLAYING: l = StatusLine::kPlaying, text = "Playing"; break;
        case CALL_CLIP_PAUSED: l = StatusLine::kPaused, text = "Paused"; break;
        case CALL_CONNECTING: l = StatusLine::kConnecting, text = "Connecting"; break;
        case CALL_LINK_UP:
        case CALL_CONNECTED:
        case CALL_CONNECTED_CLIP_PAUSED: l = StatusLine::kConnected, text = "Connected"; break;
        case CALL_CHECKING: l = StatusLine::kChecking, text = "Checking"; break;
        default: break;
    }
    if (line) *line = l;
    return text;
}

void CMainDlgLogic::UpdateStatusLine() {
    int line = 0;
    const char* word = StateText(m_callState, &line);
    if (!word) {
        // Before the first state report only a setup warning has something to say.
        if (m_callState == CALL_NONE && !m_setupWarning.empty()) {
            m_statusLine = "  (" + m_setupWarning + ")";
            m_view.ShowStatusLine(m_statusLine);
        }
        return;  // the line stays as it was
    }
    std::string text = std::string(" ") + m_translator.GetText(kStatusSection | line, word) + " ";
    if (IsOffCall(CallStateOf(m_callState))) {
        if (!m_lastError.empty()) {
            text += std::string("  (") + m_translator.GetText(kStatusSection | StatusLine::kLastError, "Last error:") +
                    " " + m_lastError + ")";
        } else if (!m_lineBack.empty()) {
            text += "  (" + m_lineBack + ")";
        }
        else if (m_callState == CALL_IDLE && !m_setupWarning.empty()) {
            text += "  (" + m_setupWarning + ")";
        }
    } else {
        const ConnectionInfo& c = m_current.connection;
        const PageTraits* page = FindPageTraits(c.kind);
        if (page) {
            if (page->oneWay) text = " ";  // its direction's words stand in for the state word
            text += page->oneWay && !c.flag
                        ? m_translator.GetText(kStatusSection | page->statusReceivingLine, page->statusReceivingText)
                        : m_translator.GetText(kStatusSection | page->statusPeerLine, page->statusPeerText);
        }
        text += " ";
        if (m_remote.productName[0]) {
            text += std::string(m_remote.stationName, strnlen(m_remote.stationName, sizeof m_remote.stationName));
        } else if (page) {
            text += page->dialsNumbers ? std::string(c.isdn.number1, strnlen(c.isdn.number1, sizeof c.isdn.number1))
                                       : std::string(c.address, strnlen(c.address, sizeof c.address));
        } else {
            text += m_translator.GetText(kStatusSection | StatusLine::kUnknown, "Unknown");
        }
    }
    m_statusLine = text;
    m_view.ShowStatusLine(m_statusLine);
}

void CMainDlgLogic::UpdateMenus() {
    UpdateConnectionMenus(m_menus, m_callState, m_miniIsdn);
    UpdatePlayMenus(m_menus, m_callState, m_miniIsdn, m_libraryShown, m_view.LibraryHasSelection());
    m_view.ShowMenus(m_menus);
}

PlayerControls CMainDlgLogic::Player() const {
    return ComputePlayerControls(m_callState, m_libraryShown, m_view.LibraryHasSelection(), m_noSend);
}

void CMainDlgLogic::UpdatePlayerControls() {
    if (m_callState == CALL_NONE) return;  // nothing before the first state report
    m_view.ShowPlayerControls(Player());
    const int s = m_callState;
    if (!IsClip(CallStateOf(s))) {
        int lengthMs = 0;
        if (m_libraryShown && m_view.LibraryHasSelection()) {
            const std::string path = m_view.SelectedClipPath();
            if (s == CALL_CONNECTED) m_engine.LoadClip(path.c_str());
            // The clip's length from its file, before it ever played.
            std::error_code ec;
            const uintmax_t bytes = std::filesystem::file_size(path, ec);
            lengthMs = ec ? 0 : ClipLengthMs(path, bytes);
        }
        m_view.ShowClipTimes(FormatClipTime(0), FormatClipTime(lengthMs));
    }
}

void CMainDlgLogic::Refresh() {
    UpdateStatusLine();
    UpdatePlayerControls();
    UpdateMenus();
}

void CMainDlgLogic::ShowOnPage(int kind, const std::function<void(CMainPage&)>& action) {
    if (CMainPage* page = m_view.Page(kind)) action(*page);
}

void CMainDlgLogic::OnMixerChange(WPARAM mixer, LPARAM control) {
    if (m_mixer == nullptr || m_inputLevelControl < 0) return;
    if (!m_mixer->IsHandle(reinterpret_cast<HMIXER>(mixer)) || control != m_inputLevelControl) return;
    const int level = m_mixer->GetValueById(m_inputLevelControl);
    if (level >= 0) m_view.PageSetInputLevel(level);
}

bool CMainDlgLogic::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    const int kind = static_cast<int>(lParam);
    switch (message) {
        case WM_ENGINE_STARTED: m_engineStarted = 1; return true;
        case WM_ENGINE_STATE: OnState(static_cast<int>(wParam), kind); return true;
        case WM_ENGINE_INCOMING: OnIncoming(); return true;
        case WM_ENGINE_DECODER_FORMAT: OnDecoderFormat(kind); return true;
        case MM_MIXM_CONTROL_CHANGE: OnMixerChange(wParam, lParam); return true;
        case WM_ENGINE_RX_INDICATOR:
            if (!IsOneWaySender()) ShowOnPage(kind, [&](CMainPage& p) { p.ShowRxIndicator(static_cast<int>(wParam)); });
            return true;
        case WM_ENGINE_ENCODER_FORMAT: OnEncoderFormat(kind); return true;
        case WM_ENGINE_TX_INDICATOR:
            if (!IsOneWayReceiver()) {
                const int value = m_noSend ? 0 : static_cast<int>(wParam);
                ShowOnPage(kind, [&](CMainPage& p) { p.ShowTxIndicator(value); });
            }
            return true;
        case WM_ENGINE_REMOTE_IDENTITY: OnRemoteIdentity(lParam); return true;
        case WM_ENGINE_LOW_BANDWIDTH: OnLowBandwidth(); return true;
        case WM_ENGINE_TRANSPORTS: OnTransports(); return true;
        case WM_CONNECT_REQUEST: OnConnectRequest(static_cast<int>(wParam), kind); return true;
        case WM_STOP_REQUEST: OnStopRequest(lParam != 0); return true;
        case WM_DEVICES_CHANGED:
        case WM_REINIT_AUDIO:
            m_engine.ReinitAudio();
            m_view.DevicesChanged(message == WM_DEVICES_CHANGED);
            return true;
        case WM_SET_INPUT_VOLUME:
            m_view.ApplyInputVolume(static_cast<int>(wParam));
            for (int k : PageKinds()) {
                if (k != kind) ShowOnPage(k, [&](CMainPage& p) { p.SetInputLevel(static_cast<int>(wParam)); });
            }
            return true;
        case WM_SET_PLAY_LEVEL:
            m_engine.SetPlayLevel(static_cast<int>(wParam));
            for (int k : PageKinds()) {
                if (k != kind) ShowOnPage(k, [&](CMainPage& p) { p.SetPlayLevel(static_cast<int>(wParam)); });
            }
            return true;
        case WM_PAGE_SHOWN: OnPageShown(kind); return true;
        case WM_LIBRARY_CHANGED: UpdatePlayerControls(); return true;
        case WM_RIP_CONNECT: OnRipConnect(); return true;
        case WM_RIP_DISCONNECT: OnStopRequest(true); return true;
        case WM_RIP_ANSWER_SETTINGS: m_engine.ApplyConnectionSettings(); return true;
        default: return false;
    }
}

bool CMainDlgLogic::HandleCommand(int id) {
    using namespace MainCommand;
    switch (id) {
        case kViewIsdn:
        case kViewNetwork:
        case kViewMulticast:
            if (IsIdle() && (id == kViewIsdn || !m_miniIsdn)) m_view.SelectPage(KindOfPage(id - kViewIsdn));
            return true;
        case kShowLibrary:
            if (IsIdle() && !m_miniIsdn) ToggleLibrary();
            return true;
        case kCloseLibrary:
            if (m_libraryShown) ToggleLibrary();
            return true;
        case kVoiceover:
        case kToggleVoiceover:
            if (!m_libraryShown) return true;
            m_voiceover = !m_voiceover;
            m_engine.SetClipFlag(m_voiceover);
            m_view.ShowVoiceover(m_voiceover);
            return true;
        case kPlay:
            if (m_libraryShown && Player().play) OnPlay();
            return true;
        case kPause:
            if (m_libraryShown && Player().pause) m_engine.PauseClip();
            return true;
        case kStop:
            if (m_libraryShown && Player().stop) m_engine.StopClip();
            return true;
        case kAdd:
            if (m_libraryShown && Player().add) m_view.LibraryBrowseAndImport();
            return true;
        case kRemove:
            if (m_libraryShown && Player().remove &&
                m_translator.ConfirmSectionText(CTranslator::kLibrarySection, LibraryLine::kConfirmRemove,
                                                "Are you sure you want to remove this entry from the library?"))
                m_view.LibraryRemoveSelected();
            return true;
        case kLibraryList:
            if (!m_libraryShown) return true;
            m_view.LibraryTakeSelection();
            ChoseClipByHand();
            return true;
        case kNext:
        case kPrevious:
            if (!m_libraryShown) return true;
            if (id == kNext) {
                m_view.LibrarySelectNext();
            } else {
                m_view.LibrarySelectPrevious();
            }
            ChoseClipByHand();
            return true;
        default:
            if (id >= kSelectTenth && id <= kSelectTenth + 9) {
                if (!m_libraryShown) return true;
                m_view.LibrarySelectEntry(id == kSelectTenth ? 10 : id - kSelectTenth);
                ChoseClipByHand();
                return true;
            }
            return false;
    }
}

void CMainDlgLogic::ChoseClipByHand() {
    m_clipByHand = true;
    UpdatePlayerControls();
}

void CMainDlgLogic::OnPlay() {
    const int s = m_callState;
    if (s == CALL_IDLE) {
        const std::string path = m_view.SelectedClipPath();
        if (path.empty()) return;
        m_engine.LoadClip(path.c_str());
    }
    m_engine.SetClipFlag(m_voiceover);
    m_engine.PlayClip();
    if (!IsCallClip(CallStateOf(s))) m_clipByHand = false;
}

void CMainDlgLogic::ToggleLibrary() {
    m_libraryShown = !m_libraryShown;
    m_view.ShowLibraryPanel(m_libraryShown);
    m_view.AcceptDroppedFiles(m_libraryShown);
    UpdateMenus();
    UpdatePlayerControls();
}

bool CMainDlgLogic::HandleTimer(UINT_PTR id) {
    switch (id) {
        case kLevelTimer:
            m_view.StopTimer(kLevelTimer);  // ticks never pile up
            OnLevelTick();
            m_view.ArmTimer(kLevelTimer, 30);
            return true;
        case kStatusTimer: OnStatusTick(); return true;
        case kHangUpRepeatTimer:
            if (!m_engine.IsConnectionActive()) {
                m_view.StopTimer(kHangUpRepeatTimer);
                return true;
            }
            m_engine.Disconnect();
            m_current.autoReconnect = 0;
            m_idle = 1;
            return true;
        case kReconnectTimer:
            m_view.StopTimer(kReconnectTimer);
            // Unless stopped meanwhile. A redial that cannot start (its
            // destination gone) ends the call here: the window is the
            // operator's again.
            if (m_current.autoReconnect && !OnConnectRequest(kOriginReconnect, 0)) {
                UnlockAfterCall();
                m_current = FreshEntry();
                m_idle = 1;
                Refresh();
            }
            return true;
        default: return false;
    }
}

void CMainDlgLogic::StartAutoDial() {
    if (m_autoDial) OnConnectRequest(kOriginAutoDial, 0);
}

void CMainDlgLogic::OnState(int state, int kind) {
    char text[1024];
    text[0] = 0;
    for (int k : PageKinds()) ShowOnPage(k, [&](CMainPage& p) { p.SetState(state, kind); });
    if (m_rip) m_rip->SendState(state);
    const int previous = m_callState;
    switch (state) {
        case CALL_IDLE: {
            // The hang-up took: a repeat still armed would end whatever call
            // comes next (an answered one, or the one a remote connect dials).
            m_view.StopTimer(kHangUpRepeatTimer);
            if (m_idle == 0 && m_current.autoReconnect) {
                // A call placed here ended by itself: dial its reconnect
                // destination after a second, without holding up the window.
                m_view.ArmTimer(kReconnectTimer, 1000);
                break;
            }
            UnlockAfterCall();
            m_lastError.clear();
            const int currentKind = m_current.connection.kind ? m_current.connection.kind : kind;
            if (m_idle == 0) {
                if (m_engine.TakeErrorText(text, sizeof text)) text[sizeof text - 1] = 0;
                int code = 0;
                if (m_engine.TakeErrorCode(&code)) {
                    m_lastError = FormatConnectionError(m_translator, currentKind, code);
                    if (m_rip) m_rip->SendConnectionError(currentKind, code, m_lastError.substr(0, 80).c_str());
                } else if (text[0]) {
                    // Refused or ended here (a format no encoder runs, a sound
                    // device gone): the status line keeps why, and the control
                    // application that placed the call hears it, as the box says.
                    m_lastError = text;
                    if (m_rip) m_rip->SendConnectionError(currentKind, 0, m_lastError.substr(0, 80).c_str());
                }
            }
            if (!KeepsErrorAtIdle(CallStateOf(previous))) m_lastError.clear();
            const bool callEnded = IsLinkUp(CallStateOf(previous));
            if (m_idle != 0 && callEnded && m_engine.TakeErrorText(text, sizeof text)) {
                // An answered call that ended on what the caller sent: no box
                // (nobody here placed it), but the status line and the control
                // application say why.
                text[sizeof text - 1] = 0;
                m_lastError = text;
                text[0] = 0;
                if (m_rip) m_rip->SendConnectionError(kind, 0, m_lastError.substr(0, 80).c_str());
            }
            // An ISDN call cut because the line went: the lost line is what
            // stays true, not the call's error, until the line is back.
            if (IsLostLine(currentKind)) m_lastError = NotAvailableText(PageTraitsOf(currentKind));
            m_remote = EmptyIdentity();
            m_current = FreshEntry();
            m_view.ShowLinkRates("");
            m_idle = 1;
            break;
        }
        case CALL_CONNECTING:
        case CALL_LINK_UP:
            m_lineBack.clear();  // old news once a call is under way
            m_view.AcceptDroppedFiles(false);
            ShowCallPage(kind);
            break;
        case CALL_CONNECTED:
            if (previous != CALL_CONNECTED_CLIP_PLAYING) {
                ShowCallPage(kind);
                m_view.SetGuiPriority(true);
            } else if (!m_clipByHand) {
                m_view.LibrarySelectNext();
            }
            break;
        default: break;
    }
    m_callState = state;
    Refresh();
    // Last, once the window shows the true state behind it.
    if (state == CALL_IDLE && text[0]) m_view.ShowErrorBox(CMainDlgView::kEngineError, text);
}

void CMainDlgLogic::OnIncoming() {
    ConnectionInfo info;
    m_engine.GetConnectionInfo(info);
    m_current.connection = info;
    if (m_rip) m_rip->SetConnectionInfo(info);
    ShowOnPage(info.kind, [&](CMainPage& p) { p.ShowConnection(info); });
    UpdateStatusLine();
}

void CMainDlgLogic::OnDecoderFormat(int kind) {
    if (IsOneWaySender()) return;  // a sender decodes nothing
    AudioFormat format;
    m_engine.GetDecoderFormat(format);
    if (m_rip) m_rip->SetDecoderFormat(format);
    m_noReceive = format.direction == DIRECTION_SEND_ONLY;
    const std::string text = m_noReceive ? kNotInUse : FormatAudioFormat(format);
    ShowOnPage(kind, [&](CMainPage& p) { p.ShowReceiveFormat(text); });
}

void CMainDlgLogic::OnEncoderFormat(int kind) {
    if (IsOneWayReceiver()) return;  // a receiver encodes nothing
    if (kind == 0) kind = m_current.connection.kind;
    AudioFormat format;
    m_engine.GetEncoderFormat(format);
    if (m_rip) m_rip->SetEncoderFormat(format);
    m_noSend = format.direction == DIRECTION_RECEIVE_ONLY;
    const std::string text = m_noSend ? kNotInUse : FormatAudioFormat(format);
    ShowOnPage(kind, [&](CMainPage& p) { p.ShowSendFormat(text); });
}

void CMainDlgLogic::OnRemoteIdentity(LPARAM code) {
    StationIdentity identity;
    m_engine.GetRemoteIdentity(identity);
    // Bytes from the peer: every text ends inside its field.
    identity.stationName[sizeof identity.stationName - 1] = 0;
    identity.productName[sizeof identity.productName - 1] = 0;
    m_remote = identity;
    if (m_rip) m_rip->SetRemoteIdentity(identity);
    UpdateStatusLine();
    if (m_idle && identity.stationName[0]) {
        ShowOnPage(m_current.connection.kind, [&](CMainPage& p) { p.ShowRemoteName(identity.stationName); });
    } else if (code) {
        const std::string text = FormatConnectionError(m_translator, 0, static_cast<int>(code));
        if (!text.empty()) {
            m_engine.Disconnect();
            Refresh();
            m_view.ShowErrorBox(CMainDlgView::kConnectionError, text);
        }
    }
}

void CMainDlgLogic::OnLowBandwidth() {
    int receive = -1, send = -1;
    m_engine.GetBandwidth(&receive, &send);
    if (receive == -1 || send == -1) {
        m_engine.Disconnect();
        return;
    }
    // 64-bit: a bit rate from a phonebook file may be anything.
    const int64_t needed = m_current.format.bitRate;
    const int64_t limit = needed + needed / 10;
    if (receive >= limit && send >= limit) {
        m_engine.ContinueWithBandwidth();
        return;
    }
    const int limitInt = limit > INT32_MAX ? INT32_MAX : limit < INT32_MIN ? INT32_MIN : static_cast<int>(limit);
    switch (m_view.RunBandwidthDialog(limitInt, receive, send)) {
        case CMainDlgView::kBandwidthContinue: m_engine.ContinueWithBandwidth(); break;
        case CMainDlgView::kBandwidthTestAgain: m_engine.TestBandwidthAgain(); break;
        default: m_engine.Disconnect(); break;
    }
}

// The page of the call shows, selected first: the page left usable is the one
// on show, whichever page the operator had open when the call came.
void CMainDlgLogic::ShowCallPage(int kind) {
    const int callKind = KindOfPage(kind) ? KindOfPage(kind) : m_view.ShownPageKind();
    if (KindOfPage(kind)) m_view.SelectPage(callKind);
    m_view.LockPagesBut(callKind);
}

void CMainDlgLogic::UnlockAfterCall() {
    m_view.AcceptDroppedFiles(m_libraryShown);
    m_noReceive = m_noSend = false;
    m_view.SetGuiPriority(false);
    m_view.LockPagesBut(0);
}

bool CMainDlgLogic::OnConnectRequest(int origin, int kind) {
    if (origin == kOriginPage || kind != 0) {
        if (m_engine.IsConnectionActive()) {
            m_engine.Disconnect();
            m_current.autoReconnect = 0;
            m_idle = 1;
        }
        CMainPage* page = m_view.Page(KindOfPage(kind));
        PhonebookEntry entry;
        if (!page || !page->CopySelectedEntry(entry)) return false;
        m_current = entry;
    } else {
        if (m_miniIsdn) return false;
        PhonebookEntry found;
        bool ok = false;
        if (origin == kOriginReconnect) {
            char name[sizeof m_current.reconnectName + 1] = {};
            std::memcpy(name, m_current.reconnectName, sizeof m_current.reconnectName);
            ok = m_view.FindPhonebookEntry(name, m_current.reconnectKind, found);
        } else {
            m_autoDial = 0;
            ok = m_view.FindPhonebookEntry(m_autoDialName.c_str(), m_autoDialKind, found);
        }
        if (!ok) return false;
        m_current = found;
    }
    m_current.connection.kind &= 0xFFF0;
    m_engine.Connect(m_current);
    m_noReceive = m_current.format.direction == DIRECTION_SEND_ONLY;
    m_noSend = m_current.format.direction == DIRECTION_RECEIVE_ONLY;
    const ConnectionInfo info = m_current.connection;
    ShowOnPage(info.kind, [&](CMainPage& p) { p.ShowConnection(info); });
    m_idle = 0;
    return true;
}

void CMainDlgLogic::OnStopRequest(bool repeat) {
    if (!m_engine.IsConnectionActive()) {
        m_view.StopTimer(kHangUpRepeatTimer);
    } else if (repeat) {
        m_view.ArmTimer(kHangUpRepeatTimer, 1000);
    }
    m_engine.Disconnect();
    m_current.autoReconnect = 0;
    m_idle = 1;
}

void CMainDlgLogic::OnRipConnect() {
    if (!m_rip) return;
    if (m_engine.IsConnectionActive()) OnStopRequest(true);
    PhonebookEntry entry;  // zeroed
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    ConnectionInfo destination;
    m_rip->GetRequestedDestination(destination);
    entry.connection = destination;
    AudioFormat format;
    m_rip->GetRequestedFormat(format);
    entry.format = format;
    entry.connection.kind &= 0xFFF0;  // the network kind 0x11 becomes 16
    if (!m_engine.Connect(entry)) {
        RefuseRipConnect(entry.connection.kind);
        return;
    }
    m_current = entry;
    m_noReceive = m_current.format.direction == DIRECTION_SEND_ONLY;
    m_noSend = m_current.format.direction == DIRECTION_RECEIVE_ONLY;
    const ConnectionInfo info = m_current.connection;
    ShowOnPage(info.kind, [&](CMainPage& p) { p.ShowConnection(info); });
    m_idle = 0;
}

// A request the engine refuses is answered, never dropped. Its transport may
// have gone since start-up (a settings rebuild whose ISDN open failed): the
// server and the pages learn the engine's transports now, so later requests
// are refused where they enter, and the status line says what is missing.
void CMainDlgLogic::RefuseRipConnect(int kind) {
    const int mask = m_engine.GetAvailableTransports();
    m_rip->SetAvailableTransports(mask);
    for (int k : PageKinds()) ShowOnPage(k, [&](CMainPage& p) { p.SetTransports(mask); });
    const bool gone = kind == 0 || (kind & mask) != kind;
    m_rip->RefuseRequest(RIP_CMD_MAKE_CONNECTION, static_cast<int>(gone ? RIP_REASON_UNKNOWN : RIP_REASON_BAD_BODY));
    if (gone) {
        m_lastError = NotAvailableText(PageTraitsOf(kind));
        UpdateStatusLine();
    }
}

void CMainDlgLogic::OnTransports() {
    const int mask = m_engine.GetAvailableTransports();
    const int64_t before = m_transports;
    if (before == mask) return;
    m_transports = mask;
    if (before < 0) return;  // the kinds the pages and the server were made with
    if (m_rip) m_rip->SetAvailableTransports(mask);
    for (int k : PageKinds()) ShowOnPage(k, [&](CMainPage& p) { p.SetTransports(mask); });
    for (const PageTraits& page : AllPageTraits()) {
        if (!page.backAgainText) continue;
        const bool had = (before & page.kind) != 0, has = (mask & page.kind) != 0;
        if (had == has) continue;
        m_lineBack.clear();
        if (has) {
            // The news replaces what went wrong before it.
            m_lastError.clear();
            m_lineBack = m_translator.GetText(kStatusSection | page.backAgainLine, page.backAgainText);
        } else {
            m_lastError = NotAvailableText(page);
        }
        UpdateStatusLine();
    }
}

bool CMainDlgLogic::IsLostLine(int kind) const {
    const PageTraits* page = FindPageTraits(kind);
    return page && page->backAgainText && m_transports >= 0 && (m_transports & kind) == 0;
}

std::string CMainDlgLogic::NotAvailableText(const PageTraits& page) const {
    return m_translator.GetText(kMessageSection | page.notAvailableLine, page.notAvailableText);
}

bool CMainDlgLogic::IsOneWay(bool sending) const {
    const PageTraits* page = FindPageTraits(m_current.connection.kind);
    return page && page->oneWay && (m_current.connection.flag != 0) == sending;
}

void CMainDlgLogic::OnPageShown(int page) {
    const int kind = KindOfPage(page);
    if (kind) m_view.SelectPage(kind);
}

void CMainDlgLogic::OnLevelTick() {
    int l0 = 0, r0 = 0, l1 = 0, r1 = 0;
    m_engine.GetLevels(1, &l1, &r1);
    m_engine.GetLevels(0, &l0, &r0);
    int state = m_callState;
    if (state == CALL_CLIP_PLAYING) {  // a clip without a call: its levels are the sending side's
        l1 = l0;
        r1 = r0;
        l0 = r0 = 0;
        state = CALL_CONNECTED_CLIP_PLAYING;
    }
    const int four[4] = {l0, r0, l1, r1};
    const int pair0[2] = {l0, r0};
    const int pair1[2] = {l1, r1};
    // A two-way page shows both directions, a one-way page the pair of its own.
    auto showLevels = [&](const PageTraits& page, bool sending) {
        const int* levels = !page.oneWay ? four : sending ? pair1 : pair0;
        ShowOnPage(page.kind, [&](CMainPage& p) { p.ShowLevels(levels, page.meterBars); });
    };
    if (state == CALL_CONNECTED_CLIP_PLAYING) {
        for (const PageTraits& page : AllPageTraits()) showLevels(page, true);
        int played = 0, length = 0;
        m_engine.GetClipPosition(&played, &length);
        m_view.ShowClipTimes(FormatClipTime(played < length ? played : length), FormatClipTime(length - played));
        return;
    }
    if (const PageTraits* page = FindPageTraits(m_current.connection.kind))
        showLevels(*page, m_current.connection.flag != 0);
}

void CMainDlgLogic::OnStatusTick() {
    OnTransports();  // also catches a change made before the window could be told
    const int cpu = m_cpuSampler ? m_cpuSampler() : 0;
    char text[64];
    std::snprintf(text, sizeof text, "CPU: %d%%", cpu < 0 ? 0 : cpu);
    m_view.ShowCpuLoad(text);
    m_view.CloseSplash();
    const PageTraits* page = FindPageTraits(m_current.connection.kind);
    if (!page || !page->linkStatusText) {
        m_view.ShowLinkRates("");
        return;
    }
    int rx = -1, tx = -1;
    m_engine.GetStatusPercentages(&rx, &tx);
    int receiveRate = -1, sendRate = -1;
    m_engine.GetBandwidth(&receiveRate, &sendRate);
    if (receiveRate >= 0 && sendRate >= 0) {
        std::string rates = "RX:";
        if (!m_noReceive) rates += FormatBitRate(receiveRate);
        rates += " TX:";
        if (!m_noSend) rates += FormatBitRate(sendRate);
        m_view.ShowLinkRates(rates);
    }
    if (rx >= 0 && m_callState == CALL_CONNECTED) {
        std::string line = page->linkStatusText;
        if (!m_noReceive) {
            std::snprintf(text, sizeof text, "          RX: %d%%", rx);
            line += text;
        }
        if (!m_noSend) {
            std::snprintf(text, sizeof text, "  TX: %d%%", tx);
            line += text;
        }
        m_statusLine = line;
        m_view.ShowStatusLine(m_statusLine);
    }
}
