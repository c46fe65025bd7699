/*
 * Holds the state and error shared by socket transports: reading the state clears its change flag,
 * reading the error returns it once, and an unchanged state raises no flag.
 */
#include "net/SocketTransport.h"

#include "platform/WinSockErrors.h"

int CSocketTransport::GetState() {
    m_stateChanged = 0;
    return m_state;
}

int CSocketTransport::GetLastError() {
    const int code = m_lastError;
    m_lastError = 0;
    return code;
}

void CSocketTransport::SetState(int state) {
    if (state == m_state) return;
    m_state = state;
    m_stateChanged = 1;
}

void CSocketTransport::SetError(int code) {
    if (code == 0 || code == ws::WSAEWOULDBLOCK || m_lastError != 0) return;
    m_lastError = code;
}
