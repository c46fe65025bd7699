/*
 * Runs the transports built from the registration rows, folds their states into one connection
 * state and forwards audio, format and control calls to the active transport. Init creates one
 * transport per offered row, sets a mask bit for each kind it has and lists the rows whose
 * creation failed. Connect, or a transport that Poll finds connecting or connected, picks the
 * call's kind; KeepTransport then destroys every other transport and sets m_active. Poll maps each
 * polled transport's state into m_state, then drops lost transports and, once the stopwatch runs
 * out while idle, creates the missing ones again. SetState raises the change flags that GetState
 * and GetConnectionInfo clear.
 */
#include "net/ConnectionManager.h"

#include <cstring>
#include <utility>

#include "common/Destination.h"
#include "common/SharedState.h"
#include "platform/ProcessInfo.h"
#include "platform/WinSockErrors.h"

namespace {
// Every word 0, the option word too: "no format given".
AudioFormat ZeroFormat() {
    AudioFormat f;
    f.aptxOption = 0;
    return f;
}
}  // namespace

// The span does not own the rows, so the registration table must outlive the manager; m_missing
// also keeps pointers into it.
CConnectionManager::CConnectionManager(CSettings settings, std::span<const TransportRegistration> transports)
    : m_settings(std::move(settings)), m_registrations(transports) {}

// In registration order (TCP first): the TCP transport's destructor joins
// its connect worker.
CConnectionManager::~CConnectionManager() {
    // Cleared first so m_active does not point into a transport while it is being destroyed.
    m_active = nullptr;
    DestroyTransports();
}

void CConnectionManager::DestroyTransports() {
    // Resetting each slot in turn destroys the transports front to back, in registration order,
    // before the vector is emptied.
    for (Slot& slot : m_transports) slot.transport.reset();
    m_transports.clear();
}

int CConnectionManager::Init(char* programFile, int fastCpu) {
    m_fastCpu = fastCpu;
    m_sendFormat = ZeroFormat();
    // The running program stands for the module the name would find.
    if (!programFile || programFile[0] == '\0') return 0;
    // The shared state's setting, when there is one, wins over this manager's settings; with it
    // set, only rows with offeredWithMiniIsdn are created.
    const int miniIsdn = g_sharedState ? g_sharedState->miniIsdn : m_settings.GetMiniISDNEnabled();
    for (const TransportRegistration& row : m_registrations) {
        if (miniIsdn && !row.offeredWithMiniIsdn) continue;
        std::unique_ptr<CManagedTransport> t = row.create(m_settings, fastCpu);
        if (!t) {
            // Kept to be created again by RecreateMissingTransports once kRecreateMs has run.
            m_missing.push_back(&row);
            continue;
        }
        m_transports.push_back(Slot{row.kind, std::move(t)});
        // Kinds are single bits, so Connect can test a kind against the mask directly.
        m_mask |= static_cast<uint32_t>(row.kind);
    }
    if (!m_missing.empty()) m_recreateWatch.Start(kRecreateMs);
    char path[kProgramPathBytes];
    // When the path cannot be read, Init returns 0 with m_state still 0, and Connect, which needs
    // CONN_IDLE, refuses everything.
    if (GetProgramPath(path, sizeof path) == 0) return 0;
    // The whole kProgramPathBytes buffer is copied, so the caller's buffer must be at least that
    // large.
    std::memcpy(programFile, path, sizeof path);
    std::memcpy(m_programPath, path, sizeof path);
    SetState(CONN_IDLE);
    return 1;
}

CManagedTransport* CConnectionManager::GetTransport(int kind) {
    for (Slot& slot : m_transports) {
        if (slot.kind == kind) return slot.transport.get();
    }
    return nullptr;
}

CManagedTransport* CConnectionManager::CurrentOr(int kind) {
    // The connection's kind wins over the argument, so during a call `kind` is ignored.
    const int k = m_connection.kind ? m_connection.kind : kind;
    if (k != 0) return GetTransport(k);
    // Without a connection or a kind, the first transport there is answers.
    return m_transports.empty() ? nullptr : m_transports.front().transport.get();
}

void CConnectionManager::SetState(int state) {
    // Setting the same state again raises no change flag.
    if (state == m_state) return;
    const int previous = m_state;
    m_state = state;
    if (state == CONN_CONNECTED) {
        WritePeerAddress();
        m_infoChanged = 1;
        // Reaching connected straight from idle means an answered call; after Connect the previous
        // state is CONN_CONNECTING, so m_incoming becomes 0.
        m_incoming = previous == CONN_IDLE ? 1 : 0;
    }
    m_stateChanged = 1;
}

void CConnectionManager::WritePeerAddress() {
    CManagedTransport* t = m_connection.kind ? GetTransport(m_connection.kind) : nullptr;
    if (!t) return;
    char text[sizeof m_connection.address];
    // The address is replaced only when the transport supplies one; otherwise the earlier address
    // stays.
    if (t->GetPeerAddress(text, sizeof text)) std::memcpy(m_connection.address, text, sizeof text);
    // An answered call knows no port of its own: the caller's is the one it talks to.
    if (m_connection.port == 0) m_connection.port = t->GetPeerPort();
}

int CConnectionManager::GetState() {
    m_stateChanged = 0;
    return m_state;
}

int CConnectionManager::GetConnectionInfo(ConnectionInfo* out) {
    // The caller must take the state with GetState first: while m_stateChanged is set this returns
    // 0 and leaves m_active unchanged.
    if (m_stateChanged || (m_state != CONN_CONNECTING && m_state != CONN_CONNECTED)) return 0;
    if (out) *out = m_connection;
    m_active = GetTransport(m_connection.kind);
    m_infoChanged = 0;
    return 1;
}

int CConnectionManager::GetLastError(int kind) {
    // A refusal made by Connect is reported once and takes precedence over any transport's error.
    if (const int refusal = m_refusal) {
        m_refusal = 0;
        return refusal;
    }
    CManagedTransport* t = CurrentOr(kind);
    return t ? t->GetLastError() : 0;
}

int CConnectionManager::IsIsdnSendStarved() {
    // Only a transport that can run short of send blocks reports it.
    CManagedTransport* t = GetTransport(m_connection.kind);
    return t ? t->IsSendStarved() : 0;
}

void CConnectionManager::SetSendFormat(const AudioFormat* format) {
    m_sendFormat = format ? *format : AudioFormat();
    // The transport receives a pointer to the manager's own copy, not to the caller's format.
    if (m_active) m_active->SetSendFormat(&m_sendFormat);
}

void CConnectionManager::GetReceiveFormat(AudioFormat* format) {
    if (m_active) m_active->GetReceiveFormat(format);
}

int CConnectionManager::IsReceiveFormatChanged() { return m_active ? m_active->IsReceiveFormatChanged() : 0; }

void CConnectionManager::SetBuffering(int connectionType, int bufferingMode, int bufferMs) {
    if (CManagedTransport* t = m_connection.kind ? GetTransport(m_connection.kind) : nullptr)
        t->SetBuffering(connectionType, bufferingMode, bufferMs);
}

int CConnectionManager::GetBuffering(int* connectionType, int* bufferingMode, int* bufferMs) {
    CManagedTransport* t = m_connection.kind ? GetTransport(m_connection.kind) : nullptr;
    return t ? t->GetBuffering(connectionType, bufferingMode, bufferMs) : 0;
}

void CConnectionManager::SetLinkCheck(bool running) {
    if (m_active) m_active->SetLinkCheck(running);
}

int CConnectionManager::GetReceiveBacklog() { return m_active ? m_active->GetReceiveBacklog() : 0; }

int CConnectionManager::GetControlType() { return m_active ? m_active->GetControlType() : 0; }
int CConnectionManager::GetControlLength() { return m_active ? m_active->GetControlLength() : 0; }
void CConnectionManager::DiscardControl() {
    if (m_active) m_active->DiscardControl();
}
int CConnectionManager::ReadControl(void* dst, int len) { return m_active ? m_active->ReadControl(dst, len) : 0; }
int CConnectionManager::SendControl(int type, const void* data, int len) {
    return m_active ? m_active->SendControl(type, data, len) : 0;
}
int CConnectionManager::GetReceiveAvailable() { return m_active ? m_active->GetReceiveAvailable() : 0; }
void CConnectionManager::FlushReceive() {
    if (m_active) m_active->FlushReceive();
}
int CConnectionManager::ReadAudio(uint8_t* dst, int len) { return m_active ? m_active->ReadAudio(dst, len) : 0; }
int CConnectionManager::GetSendSpace() { return m_active ? m_active->GetSendSpace() : 0; }
void CConnectionManager::DiscardSendData() {
    if (m_active) m_active->DiscardSendData();
}
int CConnectionManager::WriteAudio(const uint8_t* src, int len) {
    return m_active ? m_active->WriteAudio(src, len) : 0;
}

int CConnectionManager::Connect(const ConnectionInfo* connection) {
    if (!connection || m_state != CONN_IDLE) return 0;
    const int kind = connection->kind;
    // A kind whose transport was never created, or was dropped as lost, has no mask bit and is
    // refused without any change of state.
    if ((static_cast<uint32_t>(kind) & m_mask) == 0) return 0;
    m_refusal = 0;
    if (!IsValidDestination(*connection)) {
        // Refused before any transport is touched: the listener keeps listening.
        m_refusal = ws::WSAEINVAL;
        SetState(CONN_FAILED);
        return 0;
    }
    CManagedTransport* t = GetTransport(kind);
    if (!t || !t->Start(*connection, m_sendFormat)) {
        SetState(CONN_FAILED);
        return 0;
    }
    // The connection is recorded only after the transport has started, so a failed start leaves
    // m_connection untouched.
    m_connection = *connection;
    KeepTransport(kind);
    SetState(CONN_CONNECTING);
    // Set after SetState, because SetState changes m_incoming only on CONN_CONNECTED.
    m_incoming = 0;
    return 1;
}

// Until the manager is rebuilt, only the transport of the connection exists.
void CConnectionManager::KeepTransport(int kind) {
    for (Slot& slot : m_transports) {
        if (slot.kind != kind) slot.transport.reset();
    }
    std::erase_if(m_transports, [](const Slot& slot) { return !slot.transport; });
    m_active = GetTransport(kind);
    m_connection.kind = kind;
}

void CConnectionManager::CloseIpTransports() {
    // Every slot holds a transport: only non-null ones are pushed, and KeepTransport erases the
    // ones it resets.
    for (Slot& slot : m_transports) slot.transport->CloseIpSockets();
}

int CConnectionManager::StartListening() {
    // Remembered so that transports created again later start listening too.
    m_listening = 1;
    int result = 0;
    for (Slot& slot : m_transports) {
        const int r = slot.transport->StartListening(m_settings);
        // The result is the last non-zero result from any transport, or 0 when all return 0.
        if (r) result = r;
    }
    return result;
}

int CConnectionManager::Disconnect() { return EndConnection(false); }

int CConnectionManager::Refuse() { return EndConnection(true); }

int CConnectionManager::EndConnection(bool refused) {
    // Outside a connection nothing is touched and the current state is returned.
    if (m_state != CONN_CONNECTING && m_state != CONN_CONNECTED) return m_state;
    if (CManagedTransport* t = GetTransport(m_connection.kind)) {
        if (refused)
            t->RefuseConnection();
        else
            t->HangUpConnection();
    }
    m_active = nullptr;
    // With the kind back at 0, Poll polls every remaining transport again, and the lost-transport
    // and recreate steps can run.
    m_connection = ConnectionInfo();
    m_sendFormat = ZeroFormat();
    SetState(CONN_IDLE);
    return m_state;
}

// Only between calls: a call's own transport ends its call by itself, and
// the engine then builds a new manager anyway.
void CConnectionManager::DropLostTransports() {
    if (m_state != CONN_IDLE || m_connection.kind != 0) return;
    for (const TransportRegistration& row : m_registrations) {
        CManagedTransport* t = GetTransport(row.kind);
        if (!t || !t->IsLost()) continue;
        // Erasing the slot destroys the transport, so t is not used after this point.
        std::erase_if(m_transports, [&](const Slot& slot) { return slot.kind == row.kind; });
        m_mask &= ~static_cast<uint32_t>(row.kind);
        m_missing.push_back(&row);
        m_maskChanged = 1;
        // A countdown that is already running is not restarted.
        if (!m_recreateWatch.IsRunning()) m_recreateWatch.Start(kRecreateMs);
    }
}

void CConnectionManager::RecreateMissingTransports() {
    if (m_missing.empty() || !m_recreateWatch.IsRunning() || !m_recreateWatch.IsExpired()) return;
    if (m_state != CONN_IDLE || m_connection.kind != 0) return;  // a call keeps only its own kind: later
    m_recreateWatch.Stop();
    // Rows whose creation fails again are collected here and retried after another kRecreateMs.
    std::vector<const TransportRegistration*> still;
    for (const TransportRegistration* row : m_missing) {
        std::unique_ptr<CManagedTransport> t = row->create(m_settings, m_fastCpu);
        if (!t) {
            still.push_back(row);
            continue;
        }
        if (m_listening) t->StartListening(m_settings);
        AddTransport(*row, std::move(t));
    }
    m_missing = std::move(still);
    if (!m_missing.empty()) m_recreateWatch.Start(kRecreateMs);
}

// Kept in registration order: polling and destruction follow it.
void CConnectionManager::AddTransport(const TransportRegistration& row, std::unique_ptr<CManagedTransport> transport) {
    // A kind's rank is its index among the registrations; a kind without a row ranks after all of
    // them. Example: with rows TCP, ISDN, X and slots [TCP, X], an ISDN transport passes TCP (rank
    // 0 < 1) and is inserted before X (rank 2).
    const auto rank = [&](int kind) {
        for (size_t i = 0; i < m_registrations.size(); ++i) {
            if (m_registrations[i].kind == kind) return i;
        }
        return m_registrations.size();
    };
    auto at = m_transports.begin();
    while (at != m_transports.end() && rank(at->kind) < rank(row.kind)) ++at;
    m_transports.insert(at, Slot{row.kind, std::move(transport)});
    m_mask |= static_cast<uint32_t>(row.kind);
    m_maskChanged = 1;
}

void CConnectionManager::ClearFailure() {
    if (m_state == CONN_FAILED) SetState(CONN_IDLE);
}

void CConnectionManager::Poll() {
    // KeepTransport may destroy slots: poll by kind, not by iterator.
    int kinds[8] = {};
    int count = 0;
    for (const Slot& slot : m_transports) {
        if (count < 8) kinds[count++] = slot.kind;
    }
    for (int i = 0; i < count; ++i) {
        const int kind = kinds[i];
        // During a call, only the call's own transport is polled.
        if (m_connection.kind != 0 && m_connection.kind != kind) continue;
        CManagedTransport* t = GetTransport(kind);
        if (!t) continue;
        t->Poll();
        if (!t->IsStateChanged()) continue;
        // Only the high nibble is kept, so a transport state of 17 (CONN_FAILED) reads as 16
        // (CONN_IDLE) and becomes CONN_FAILED only through the rule below.
        int s = t->GetState() & 0xF0;
        if (s != m_state) {
            // An outgoing attempt that falls back to idle before it connected is
            // a failed connect, whether it failed at once or on completion.
            if (s == CONN_IDLE && m_state == CONN_CONNECTING) s = CONN_FAILED;
            // This destroys every other transport; later iterations skip them through the kind
            // check and the null lookup.
            if (s == CONN_CONNECTING || s == CONN_CONNECTED) KeepTransport(kind);
            SetState(s);
        } else if (s == CONN_CONNECTED) {
            // A connected transport that signals a change again gets its peer address refreshed
            // and the info flagged as changed.
            WritePeerAddress();
            m_infoChanged = 1;
        }
    }
    // Lost transports are dropped before recreation runs, so a kind lost in this poll waits a full
    // kRecreateMs before it is tried again.
    DropLostTransports();
    RecreateMissingTransports();
}
