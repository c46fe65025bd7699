#pragma once
// What the socket transports keep alike: the state the manager polls, whose
// change flag reading clears, and the first error since the manager last
// asked (a would-block is no error).
#include "net/ManagedTransport.h"

class CSocketTransport : public CManagedTransport {
public:
    int GetState() override;
    int IsStateChanged() override { return m_stateChanged; }
    int GetLastError() override;  // returned and cleared

protected:
    int CurrentState() const { return m_state; }
    void SetState(int state);
    // Keeps the first code until it is read.
    void SetError(int code);

private:
    int m_state = 0;
    int m_stateChanged = 0;
    int m_lastError = 0;
};
