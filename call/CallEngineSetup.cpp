// The call engine's set-up: this station's identity, the connection manager
// and the audio engine (made anew after every call), and the settings.
#include <cstdio>
#include <cstring>

#include "call/CallEngine.h"
#include "call/LocalIdentity.h"
#include "common/MainWindowMessages.h"
#include "common/SharedState.h"

void CCallEngine::ReadRegistryIdentity() {
    uint32_t version = 0;
    m_localIdentity = ReadLocalIdentity(m_settings, m_registry.get(), &version);
    if (m_shared && version) m_shared->registryVersion = version;
    m_session->identitySent = 0;
}

int CCallEngine::CreateConnectionManager() {
    std::memset(m_programFile, 0, sizeof m_programFile);
    std::snprintf(m_programFile, sizeof m_programFile, "%s", m_programName.c_str());
    m_manager.reset();
    auto manager = std::make_unique<CConnectionManager>(m_settings);
    if (!manager->Init(m_programFile, m_fastCpu.load(std::memory_order_relaxed))) return 0;
    m_manager = std::move(manager);
    PublishTransports();
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_peerIdentity = StationIdentity();
    }
    if (m_shared) m_shared->peerIdentity = StationIdentity();
    m_answer.sameSettings = 1;
    return 1;
}

void CCallEngine::PublishTransports() {
    const uint32_t mask = m_manager->GetTransportMask();
    if (m_transportMask.exchange(mask, std::memory_order_relaxed) == mask) return;
    Post(WM_ENGINE_TRANSPORTS, static_cast<WPARAM>(mask), 0);
}

int CCallEngine::CreateAudioEngine() {
    m_audio.reset();
    if (!m_audioFactory) return 0;
    std::unique_ptr<CCallAudio> audio = m_audioFactory();
    if (!audio) return 0;
    // An engine whose Init failed is kept all the same: its pumps do nothing,
    // and the link is still served (Start alone refuses to go on with it).
    const int ok = audio->Init(m_fastCpu.load(std::memory_order_relaxed));
    m_audio = std::move(audio);
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_reportedEncodeFormat = AudioFormat();
    m_reportedDecodeFormat = AudioFormat();
    return ok ? 1 : 0;
}

void CCallEngine::ReloadSettings() {
    const CSettings& settings = m_settings;
    m_fastCpu.store(settings.GetMainFastCPU(), std::memory_order_relaxed);
    ReadRegistryIdentity();
    if (CreateConnectionManager()) m_manager->StartListening();
    CreateAudioEngine();
}
