/*
 * Holds one endpoint client from creation to release. Create makes the client and records the
 * endpoint's name. Open tries event-driven mode, then polled. End stops and frees the client. A
 * failed Create or Open leaves no client behind.
 */
#include "audio/EndpointStream.h"

#include "audio/EndpointEnum.h"

namespace {
constexpr int kEndpointRate = 48000;
}  // namespace

bool CEndpointStream::Create() {
    m_client = std::make_unique<CEndpointClient>(m_direction, m_endpoint);
    if (m_client->IsValid()) {
        // Named while its server answers: a loss must still say which it was.
        char name[256] = {};
        m_name = CEndpointEnum(m_direction).GetName(m_endpoint, name, sizeof name) ? name : "";
        return true;
    }
    m_client.reset();
    return false;
}

bool CEndpointStream::Open(int blockMs, int blockCount, int channels) {
    // The last argument 1 asks for event-driven delivery; 0 asks for polled delivery and is tried
    // only after that fails.
    if (m_client->Open(blockMs, blockCount, kEndpointRate, channels, 1) ||
        m_client->Open(blockMs, blockCount, kEndpointRate, channels, 0))
        return true;
    // The error text is read before the reset, while the client still holds it.
    TakeError();
    m_client.reset();
    return false;
}

void CEndpointStream::End() {
    if (!m_client) return;
    m_client->Stop();
    m_client->Close();
    m_client->Release();
    m_client.reset();
}

int CEndpointStream::SettledBlockMs(int blockMs) const {
    const int actual = m_client ? m_client->GetBlockTime() : 0;
    return actual > 0 ? actual : blockMs;
}

void CEndpointStream::TakeError() {
    if (m_client) m_errorText = m_client->GetLastErrorText();
}
