#pragma once
// The client an endpoint device streams through: the endpoint chosen, a
// client made and opened at 48000 Hz (event-driven, else polled), the block
// time it settled on and the text of its last error.
//
// Threads: the owning device's.
#include <memory>
#include <string>

#include "audio/EndpointClient.h"

class CEndpointStream {
public:
    enum Direction { kPlayback = 0, kCapture = 1 };
    explicit CEndpointStream(Direction direction) : m_direction(direction) {}

    void SelectEndpoint(int index) { m_endpoint = index; }
    // A client for the chosen endpoint, after End; false when it has none.
    bool Create();
    // Opens the client made by Create; false ends it with its error kept.
    bool Open(int blockMs, int blockCount, int channels);
    // Stops and frees the client.
    void End();

    CEndpointClient* Client() const { return m_client.get(); }
    // The block time the client settled on, or blockMs when it names none.
    int SettledBlockMs(int blockMs) const;
    // The endpoint of the client went away (or its server did).
    bool IsLost() const { return m_client && m_client->IsLost(); }
    // Pieces the server moved, and whether it should move more now.
    uint64_t Turns() const { return m_client ? m_client->GetTurns() : 0; }
    bool AwaitsTurns() const { return m_client && m_client->AwaitsTurns(); }
    // The endpoint's name as the lists show it, read when the client was made.
    const std::string& Name() const { return m_name; }

    void TakeError();
    void SetErrorText(const char* text) { m_errorText = text; }
    const std::string& ErrorText() const { return m_errorText; }

private:
    Direction m_direction;
    int m_endpoint = -1;
    std::unique_ptr<CEndpointClient> m_client;
    std::string m_errorText;
    std::string m_name;
};
