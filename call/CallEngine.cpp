// The call engine's life cycle, what the main window posts to it, and what it
// reads of the engine.
#include "call/CallEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "call/FormatRules.h"
#include "common/Destination.h"
#include "common/SharedState.h"
#include "platform/GuardedThread.h"

namespace {
void CopyText(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}
}  // namespace

CCallEngine::CCallEngine(CallAudioFactory audioFactory, CSettings settings)
    : m_audioFactory(std::move(audioFactory)), m_settings(std::move(settings)) {
    m_shared = g_sharedState;
    if (m_shared) m_shared->callEngine = this;
}

CCallEngine::~CCallEngine() {
    StopWorker();
    // Whatever StopWorker saw, nothing below is freed while the worker runs.
    if (m_worker.joinable()) m_worker.join();
    m_session.reset();
    m_registry.reset();
    m_audio.reset();
    m_manager.reset();
    if (m_shared && m_shared->callEngine == this) m_shared->callEngine = nullptr;
}

// ---------------------------------------------------------------- life cycle

int CCallEngine::Prepare(const char* programName, int fastCpu) {
    if (!programName || !programName[0]) return 0;
    m_programName = std::string(programName) + ".E" + "xe";
    m_fastCpu.store(fastCpu, std::memory_order_relaxed);
    m_powerGuard.Save();
    m_registry = std::make_unique<CRegistryKey>();
    if (!CreateConnectionManager() || !CreateAudioEngine()) return 0;
    // A fresh manager listens, the first one too: a station must be callable
    // from the start, not only after its first call.
    m_manager->StartListening();
    ReadRegistryIdentity();
    m_clipPlayed.store(0, std::memory_order_relaxed);
    m_clipLength.store(0, std::memory_order_relaxed);
    m_mailbox.Reset();
    return 1;
}

int CCallEngine::Start(const char* programName, int fastCpu) {
    if (m_worker.joinable()) return 0;
    if (!Prepare(programName, fastCpu)) return 0;
    m_stopped.store(0, std::memory_order_relaxed);
    m_run.store(1, std::memory_order_release);
    m_worker = StartGuardedThread(&CCallEngine::WorkerMain, this);
    return 1;
}

int CCallEngine::StopWorker() {
    if (!m_worker.joinable()) return 1;
    if (m_run.load(std::memory_order_acquire) && !m_stopped.load(std::memory_order_acquire)) {
        m_run.store(0, std::memory_order_release);
        // Waiting for another thread takes real time, whatever clock the
        // engine runs on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
        while (!m_stopped.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // A worker stuck in a pass: posts fail from now on; the
                // destructor still waits for it.
                m_stopped.store(1, std::memory_order_release);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    m_run.store(0, std::memory_order_release);
    m_worker.join();
    return 1;
}

// ---------------------------------------------------------------- mailbox

int CCallEngine::PostCommand(int code) { return m_mailbox.Post(code, kPostTimeoutMs, m_stopped); }

int CCallEngine::SetMainWindow(HWND window) {
    m_mainWindow.store(window, std::memory_order_release);
    return PostCommand(ENGINE_CMD_REPORT_STATE);
}

int CCallEngine::SetPlayLevel(int level) {
    m_playLevel.store(level, std::memory_order_relaxed);
    return PostCommand(ENGINE_CMD_SET_PLAY_LEVEL);
}

int CCallEngine::LoadClip(const char* fileName) {
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_clipFile = fileName ? fileName : "";
    }
    return PostCommand(ENGINE_CMD_CLIP_LOAD);
}

int CCallEngine::SetClipLevel(int level) {
    m_clipLevel.store(level, std::memory_order_relaxed);
    return PostCommand(ENGINE_CMD_CLIP_LEVEL);
}

int CCallEngine::Connect(const PhonebookEntry& entry) {
    // The request is checked and completed on this thread and handed over
    // under the record lock; the worker copies it out while it runs the
    // commands below, so a later Connect cannot tear it.
    if (m_programName.empty()) return 0;
    const uint32_t kind = static_cast<uint32_t>(entry.connection.kind);
    if (kind == 0 || (kind & m_transportMask.load(std::memory_order_relaxed)) != kind) return 0;
    // A phonebook entry is outside data: one that cannot be dialled is refused here.
    if (!IsValidDestination(entry.connection)) return 0;
    PhonebookEntry copy = entry;
    if (!NormalizeFormat(copy.format, FormatUse::Request, m_fastCpu.load(std::memory_order_relaxed)))
        return 0;
    // A PCM request keeps its own frame size: one a pass cannot carry is refused.
    if (!FrameFitsPass(copy.format)) return 0;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_connectRequest = copy;
    }
    if (!PostCommand(ENGINE_CMD_SEND_FORMAT)) return 0;
    return PostCommand(ENGINE_CMD_CONNECT);
}

// ---------------------------------------------------------------- accessors

void CCallEngine::GetLevels(int side, int* left, int* right) const {
    m_readings.GetLevels(side, left, right);
}

void CCallEngine::GetClipPosition(int* playedMs, int* lengthMs) const {
    if (playedMs) *playedMs = m_clipPlayed.load(std::memory_order_relaxed);
    if (lengthMs) *lengthMs = m_clipLength.load(std::memory_order_relaxed);
}

void CCallEngine::GetStatusPercentages(int* a, int* b) const {
    // The fills are published as -1 while the buffer does not exist.
    const int r = m_readings.GetFill(true);
    const int s = m_readings.GetFill(false);
    if (a) *a = r;
    if (b) *b = s < 0 ? -1 : 100 - s;
}

void CCallEngine::GetBandwidth(int* receiveRate, int* sendRate) const {
    int r = -1, s = -1;
    m_readings.GetRates(&r, &s);
    if (receiveRate && r != -1) *receiveRate = r;
    if (sendRate && s != -1) *sendRate = s;
}

void CCallEngine::GetConnectionInfo(ConnectionInfo* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> lock(m_recordLock);
    *out = m_reportedConnection;
}

void CCallEngine::GetRemoteIdentity(StationIdentity* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> lock(m_recordLock);
    *out = m_peerIdentity;
}

void CCallEngine::GetDecoderFormat(AudioFormat* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> lock(m_recordLock);
    *out = m_reportedDecodeFormat;
}

void CCallEngine::GetEncoderFormat(AudioFormat* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> lock(m_recordLock);
    *out = m_reportedEncodeFormat;
}

int CCallEngine::TakeErrorText(char* buffer, size_t size) {
    std::lock_guard<std::mutex> lock(m_recordLock);
    if (m_errorText.empty()) {
        if (buffer && size) buffer[0] = '\0';
        return 0;
    }
    if (buffer) CopyText(buffer, size, m_errorText.c_str());
    m_errorText.clear();
    return 1;
}

int CCallEngine::TakeErrorCode(int* code) {
    const int c = m_errorCode.exchange(0, std::memory_order_relaxed);
    if (code) *code = c;
    return c != 0 ? 1 : 0;
}

uint32_t CCallEngine::GetDelayBufferCapacity(int receiveSide) const {
    return m_readings.GetCapacity(receiveSide != 0);
}

int CCallEngine::CopyPassStarts(uint32_t* out, int max) const {
    const uint32_t count = m_passCount.load(std::memory_order_acquire);
    const int n = static_cast<int>(std::min<uint32_t>(
        {count, static_cast<uint32_t>(kPassLogSize), static_cast<uint32_t>(std::max(max, 0))}));
    // Oldest first.
    for (int i = 0; i < n; ++i) out[i] = m_passLog[(count - static_cast<uint32_t>(n) + i) % kPassLogSize];
    return n;
}
