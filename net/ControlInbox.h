#pragma once
// The one control frame a transport holds until the call engine reads it.
// While one waits, the stream behind it is not searched further.
#include <cstdint>
#include <vector>

#include "common/StationIdentity.h"

class CControlInbox {
public:
    // Sized once, before the receive path runs: the largest payload.
    void Init(int capacity) { m_payload.assign(static_cast<size_t>(capacity), 0); }

    int Type() const { return m_type; }  // 0: none waits
    int Length() const { return m_length; }
    const uint8_t* Payload() const { return m_payload.data(); }

    // A frame's payload, copied in before its type is known; Hold makes it
    // the frame that waits.
    void CopyPayload(const uint8_t* src, int length);
    void Hold(int type, int length);
    // A peer's identity, waiting as its identity frame.
    void HoldIdentity(const StationIdentity& id);

    void Discard();
    // Copies the waiting payload, zero-filled to len, and discards it;
    // 0 when none waits.
    int Read(void* dst, int len);

private:
    int m_type = 0;
    int m_length = 0;
    std::vector<uint8_t> m_payload;
};
