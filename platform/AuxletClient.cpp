#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/AuxletBackend.h"

int CAuxletClient::Open(int blockMs, int bufferCount, int channels) {
    if (m_open) return 1;
    if (blockMs < 1 || blockMs > 1000 || bufferCount < 1 || bufferCount > 1000 || channels < 1 || channels > 2 ||
        (m_direction == 0 && channels != 2)) {
        SetError("Unsupported block time, buffer count or channel count.");
        return 0;
    }
    m_channels = channels;
    int actual = blockMs;
    if (!Allocate(blockMs, bufferCount)) return 0;
    if (!OpenStream(&actual)) {
        m_ring.reset();
        return 0;
    }
    // A stream that runs another block time queues as many of its own blocks.
    if (actual != blockMs && !Allocate(actual, bufferCount)) {
        CloseStream();
        return 0;
    }
    m_blockMs = actual;
    m_open = true;
    return 1;
}

namespace {
// A capture backlog beyond the largest lead of the deliveries over the
// clock is kept this long before its oldest part goes: a reader late by that
// much loses nothing.
constexpr int kBacklogMs = 250;
// Room for deliveries as long as a server may make them (a source with a
// fixed latency of seconds hands over seconds at once).
constexpr int kCaptureRingMs = 5000;
}  // namespace

bool CAuxletClient::Allocate(int blockMs, int bufferCount) {
    // Playback queues the blocks asked for; capture keeps whole deliveries.
    const int64_t asked = int64_t{bufferCount} * blockMs * BytesPerMs();
    const int64_t bytes = m_direction == 0 ? asked : std::max<int64_t>(asked, kCaptureRingMs * BytesPerMs());
    uint32_t size = 1;
    while (size < bytes) size <<= 1;
    m_ring.reset(new (std::nothrow) uint8_t[size]());
    if (!m_ring) {
        SetError("Not enough memory.");
        return false;
    }
    m_size = size;
    m_capacity = static_cast<int>(std::min<int64_t>(bytes, size));
    m_write.store(0, std::memory_order_relaxed);
    m_read.store(0, std::memory_order_relaxed);
    m_largestLead.store(0, std::memory_order_relaxed);
    m_lead = 0;
    m_lastDelivery = std::chrono::steady_clock::now();
    m_dropped.store(0, std::memory_order_relaxed);
    m_dropReported = false;
    m_lost.store(0, std::memory_order_relaxed);
    m_turns.store(0, std::memory_order_relaxed);
    m_owed.store(0, std::memory_order_relaxed);
    return true;
}

void CAuxletClient::NoteDelivery(int bytes, std::chrono::steady_clock::time_point now) {
    // The lead drains a little faster than the clock runs, so that a source
    // whose clock is merely fast builds none.
    const double ms = std::chrono::duration<double, std::milli>(now - m_lastDelivery).count();
    m_lastDelivery = now;
    m_lead = std::max(0.0, m_lead - 1.01 * ms * BytesPerMs()) + bytes;
    const int lead = static_cast<int>(std::min(m_lead, 1e9));
    if (lead > m_largestLead.load(std::memory_order_relaxed)) m_largestLead.store(lead, std::memory_order_relaxed);
}

int CAuxletClient::Start() {
    if (!m_open) {
        SetError("The stream is not open.");
        return 0;
    }
    if (m_running) return 1;
    if (!StartStream()) return 0;
    m_running = true;
    return 1;
}

void CAuxletClient::Stop() {
    if (!m_running) return;
    StopStream();
    m_running = false;
}

void CAuxletClient::Close() {
    Stop();
    if (!m_open) return;
    CloseStream();  // the backend's thread is gone afterwards
    m_open = false;
    m_ring.reset();
    m_size = 0;
}

int CAuxletClient::Fill() const {
    return static_cast<int>(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
}

int CAuxletClient::AddData(const void* pcm, int length) {
    if (!m_open || m_direction != 0 || pcm == nullptr || length <= 0) {
        SetError("No playback stream is open.");
        return 0;
    }
    if (length > BytesFree()) {
        SetError("The playback queue is full.");
        return 0;
    }
    const uint32_t w = m_write.load(std::memory_order_relaxed);  // ours
    const auto* src = static_cast<const uint8_t*>(pcm);
    for (int i = 0; i < length;) {
        const uint32_t at = (w + static_cast<uint32_t>(i)) & (m_size - 1);
        const int n = std::min(length - i, static_cast<int>(m_size - at));
        std::memcpy(m_ring.get() + at, src + i, static_cast<size_t>(n));
        i += n;
    }
    m_write.store(w + static_cast<uint32_t>(length), std::memory_order_release);  // bytes before index
    AfterAdd();
    return length;
}

int CAuxletClient::BytesFree() const {
    if (!m_open || m_direction != 0) return 0;
    return std::max(0, m_capacity - Fill());
}

int CAuxletClient::BytesBuffered() const {
    if (!m_open || m_direction != 0) return 0;
    // The ring is the elastic part; the server's own latency stays fixed.
    return Fill();
}

int CAuxletClient::BytesDone() const {
    if (!m_open || m_direction != 1) return 0;
    return Fill();
}

int CAuxletClient::GetData(void* buffer, int length) {
    if (!m_open || m_direction != 1 || buffer == nullptr || length <= 0) {
        SetError("No capture stream is open.");
        return 0;
    }
    uint32_t r = m_read.load(std::memory_order_relaxed);  // ours
    // A reader that fell behind by more than the bound loses the oldest part:
    // what it reads stays as recent as one delivery plus the backlog.
    const int frame = 2 * m_channels;
    const int bound = m_largestLead.load(std::memory_order_relaxed) + kBacklogMs * BytesPerMs();
    if (const int excess = Fill() - bound; excess >= frame) {
        const int drop = excess - excess % frame;
        r += static_cast<uint32_t>(drop);
        m_read.store(r, std::memory_order_release);
        m_dropped.fetch_add(drop, std::memory_order_relaxed);
        if (!m_dropReported) {
            m_dropReported = true;
            std::fprintf(stderr, "Velmora: the capture queue ran over %d ms; its oldest audio was dropped\n",
                         bound / BytesPerMs());
        }
    }
    const int n = std::min(length, Fill());
    auto* dst = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < n;) {
        const uint32_t at = (r + static_cast<uint32_t>(i)) & (m_size - 1);
        const int k = std::min(n - i, static_cast<int>(m_size - at));
        std::memcpy(dst + i, m_ring.get() + at, static_cast<size_t>(k));
        i += k;
    }
    m_read.store(r + static_cast<uint32_t>(n), std::memory_order_release);
    return n;
}

int CAuxletClient::Pull(uint8_t* dst, int bytes) {
    const uint32_t r = m_read.load(std::memory_order_relaxed);
    const uint32_t w = m_write.load(std::memory_order_acquire);  // pairs with AddData
    const int n = std::min(bytes, static_cast<int>(w - r));
    for (int i = 0; i < n;) {
        const uint32_t at = (r + static_cast<uint32_t>(i)) & (m_size - 1);
        const int k = std::min(n - i, static_cast<int>(m_size - at));
        std::memcpy(dst + i, m_ring.get() + at, static_cast<size_t>(k));
        i += k;
    }
    m_read.store(r + static_cast<uint32_t>(n), std::memory_order_release);
    if (n > 0) m_turns.fetch_add(1, std::memory_order_relaxed);
    return n;
}

int CAuxletClient::Push(const uint8_t* src, int bytes) {
    if (bytes > 0) m_turns.fetch_add(1, std::memory_order_relaxed);
    const uint32_t w = m_write.load(std::memory_order_relaxed);
    const uint32_t r = m_read.load(std::memory_order_acquire);  // pairs with GetData
    const int n = std::min(bytes, m_capacity - static_cast<int>(w - r));
    for (int i = 0; i < n;) {
        const uint32_t at = (w + static_cast<uint32_t>(i)) & (m_size - 1);
        const int k = std::min(n - i, static_cast<int>(m_size - at));
        std::memcpy(m_ring.get() + at, src + i, static_cast<size_t>(k));
        i += k;
    }
    m_write.store(w + static_cast<uint32_t>(n), std::memory_order_release);
    return n;
}

void CAuxletClient::SetError(const std::string& text) {
    std::lock_guard lock(m_errorLock);
    m_error = text;
}

std::string CAuxletClient::LastError() const {
    if (IsLost()) return "The sound server or the device went away.";
    std::lock_guard lock(m_errorLock);
    return m_error;
}
