/*
 * Holds one control frame until Read takes it. CopyPayload or HoldIdentity fills the buffer, Hold
 * marks it waiting with a nonzero type, and Read or Discard clears it.
 */
#include "net/ControlInbox.h"

#include <algorithm>
#include <cstring>

#include "net/ControlFrame.h"

void CControlInbox::CopyPayload(const uint8_t* src, int length) {
    std::memcpy(m_payload.data(), src, static_cast<size_t>(length));
}

void CControlInbox::Hold(int type, int length) {
    m_type = type;
    m_length = length;
}

void CControlInbox::HoldIdentity(const StationIdentity& id) {
    StoreStationIdentity(id, m_payload.data());
    Hold(CTRL_PEERINFO, static_cast<int>(kStationIdentityBytes));
}

void CControlInbox::Discard() {
    m_type = 0;
    m_length = 0;
}

int CControlInbox::Read(void* dst, int len) {
    if (!m_type) return 0;
    // With no destination the frame is still discarded and 1 is returned.
    if (dst && len > 0) {
        const int n = std::min(len, m_length);
        std::memcpy(dst, m_payload.data(), static_cast<size_t>(n));
        std::memset(static_cast<uint8_t*>(dst) + n, 0, static_cast<size_t>(len - n));
    }
    Discard();
    return 1;
}
