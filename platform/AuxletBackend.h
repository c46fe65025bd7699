#pragma once
// What the endpoint functions stand on: one stream client (a byte ring
// between the application and the backend's own thread) and the two
// backends, virtual and PulseAudio. Internal to platform/.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAuxletClient {
public:
    static constexpr uint32_t kMagic = 0x41555843;  // "AUXC"

    explicit CAuxletClient(int direction) : m_direction(direction) {}
    virtual ~CAuxletClient() = default;
    CAuxletClient(const CAuxletClient&) = delete;
    CAuxletClient& operator=(const CAuxletClient&) = delete;

    // Application side.
    int Open(int blockMs, int bufferCount, int channels);
    int Start();
    void Stop();
    void Close();
    int BlockTime() const { return m_blockMs; }
    int AddData(const void* pcm, int length);
    int BytesFree() const;
    int BytesBuffered() const;
    int BytesDone() const;
    int GetData(void* buffer, int length);
    std::string LastError() const;
    int64_t DroppedBytes() const { return m_dropped.load(std::memory_order_relaxed); }
    // The endpoint or its server went away while the stream was open: it
    // plays and records nothing more.
    bool IsLost() const { return m_lost.load(std::memory_order_acquire) != 0; }
    // Pieces the server took (playback) or gave (capture) since open; it
    // should go on while the stream runs (playback: with audio queued).
    uint64_t Turns() const { return m_turns.load(std::memory_order_relaxed); }
    bool AwaitsTurns() const { return m_open && m_running && (m_direction == 1 || Fill() > 0); }
    // Playback: what the server asked for at its last take and the ring
    // could not give, which its own buffer now lacks.
    int BytesOwed() const { return m_owed.load(std::memory_order_relaxed); }

    uint32_t m_magic = kMagic;
    const int m_direction;

protected:
    // Backend: open the stream (not running), run, pause, close. The block
    // time may be replaced by the one the backend uses.
    virtual bool OpenStream(int* blockMs) = 0;
    virtual bool StartStream() = 0;
    virtual void StopStream() = 0;
    virtual void CloseStream() = 0;
    // The writer's thread, after each hand-over to the ring: the backend may
    // resize what the server keeps queued to what it has learnt of it.
    virtual void AfterAdd() {}

    // Backend thread: playback takes from the ring, capture puts into it.
    int Pull(uint8_t* dst, int bytes);
    int Push(const uint8_t* src, int bytes);
    // Backend thread, capture: bytes the server delivered now. The backlog
    // kept for the reader grows with the largest lead of the deliveries over
    // the clock (a source that hands over seconds at once leads by seconds).
    void NoteDelivery(int bytes) { NoteDelivery(bytes, std::chrono::steady_clock::now()); }
    void NoteDelivery(int bytes, std::chrono::steady_clock::time_point now);
    void SetError(const std::string& text);
    // Backend thread; takes no lock.
    void MarkLost() { m_lost.store(1, std::memory_order_release); }
    // Backend thread, playback: after a take, what the server still asks for.
    void NoteOwed(size_t bytes) {
        m_owed.store(static_cast<int>(std::min<size_t>(bytes, INT32_MAX)), std::memory_order_relaxed);
    }
    int Fill() const;

    int BytesPerMs() const { return 96 * m_channels; }  // 48000 Hz, 16 bits

    int m_blockMs = 0;
    int m_channels = 2;
    bool m_open = false;
    bool m_running = false;

private:
    bool Allocate(int blockMs, int bufferCount);  // before the stream runs

    std::unique_ptr<uint8_t[]> m_ring;
    uint32_t m_size = 0;   // a power of two
    int m_capacity = 0;    // bytes the ring may hold
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_read{0};
    std::atomic<int> m_largestLead{0};
    double m_lead = 0;                                // bytes; backend thread only
    std::chrono::steady_clock::time_point m_lastDelivery;
    std::atomic<int64_t> m_dropped{0};  // capture bytes lost to the bound
    std::atomic<int> m_lost{0};
    std::atomic<uint64_t> m_turns{0};
    std::atomic<int> m_owed{0};
    bool m_dropReported = false;
    mutable std::mutex m_errorLock;  // the text only; never taken on the audio path
    std::string m_error;
};

// Virtual backend.
void VirtualEndpointsLoad();
std::vector<std::string> VirtualEndpointNames();
bool VirtualEndpointVolume(const std::string& name, int direction, float* get, const float* set);
CAuxletClient* VirtualEndpointClient(const std::string& name, int direction);

// PulseAudio backend; false when no server answers. The names address the
// server's sinks and sources; the descriptions are what people know them by.
bool PulseListEndpoints(int direction, std::vector<std::string>* names, int* defaultIndex,
                        std::vector<std::string>* descriptions = nullptr);
bool PulseVolume(const std::string& name, int direction, float* get, const float* set);
CAuxletClient* PulseClient(const std::string& name, int direction);
