#pragma once
// One open WAVE device: the queue of blocks the application hands over, the
// I/O thread that fills or drains them, and the completion callback. The
// backends (ALSA, virtual) supply only the thread body that moves frames.
// Internal to platform/.
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/WaveApi.h"

struct CWaveStream {
    static constexpr uint32_t kMagic = 0x57415645;  // "WAVE"
    static constexpr uint32_t kRingSize = 64;       // power of two

    CWaveStream(bool output, int rate, int channels, WaveCallback callback, DWORD_PTR instance);
    virtual ~CWaveStream();
    CWaveStream(const CWaveStream&) = delete;
    CWaveStream& operator=(const CWaveStream&) = delete;

    // Application side.
    MMRESULT Submit(WAVEHDR* hdr);
    void Reset();  // returns every queued block; waits for the I/O thread
    void SetPaused(bool paused);
    void SetStarted(bool started);
    bool HasQueued() const;
    // The device went away: every block comes back at once and no block is
    // taken any more (Submit answers MMSYSERR_NODRIVER).
    bool IsLost() const { return m_lost.load(std::memory_order_acquire) != 0; }
    void StartThread();
    void StopThread();  // joins; no callback runs afterwards

    // I/O thread side.
    // Frames taken from blocks, the rest zero; position is the device's frame
    // number of dst[0]. A stream that holds its last block keeps the newest
    // block it copied until ReturnPlayed sees it played: an application that
    // finds no block queued may take the device for dry.
    int PullOutput(int16_t* dst, int frames, uint64_t position = 0);
    bool HoldsBlock() const { return m_ringRead.load(std::memory_order_relaxed) != m_copyRead; }
    void ReturnPlayed(uint64_t playedPosition);
    // Frames the queued blocks hold that are not copied yet.
    int64_t WaitingFrames() const;
    // Frames pulled from `written` on go out `frames` later than pulled.
    void DelayUnwritten(uint64_t written, uint64_t frames) {
        if (m_heldEnd > written) m_heldEnd += frames;
    }
    bool Paused() const { return m_paused.load(std::memory_order_acquire) != 0; }
    int PushInput(const int16_t* src, int frames);  // frames stored in blocks
    // True when it returned every queued block (a reset).
    bool ServiceCommands();
    // Marks the stream lost and returns what is queued; then returns every
    // block handed over until the stream stops. The thread body ends here.
    void RunLost();
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire) != 0; }
    bool Started() const { return m_started.load(std::memory_order_acquire) != 0; }
    uint32_t EventCount() const { return m_event.load(std::memory_order_acquire); }
    void WaitEvent(uint32_t seen) { m_event.wait(seen, std::memory_order_acquire); }
    virtual void Run() = 0;

    uint32_t m_magic = kMagic;
    const bool m_output;
    const int m_rate;
    const int m_channels;
    void* m_entry = nullptr;  // the device list entry; owned by the list

protected:
    void Wake();
    void HoldLastBlock() { m_holdLast = true; }

private:
    void Complete(WAVEHDR* hdr, DWORD recorded);
    void CompleteQueued();

    WaveCallback m_callback;
    DWORD_PTR m_instance;
    WAVEHDR* m_ring[kRingSize] = {};
    std::atomic<uint32_t> m_ringWrite{0};  // application
    std::atomic<uint32_t> m_ringRead{0};   // I/O thread
    uint32_t m_copyRead = 0;               // I/O thread: the block being copied; past a held one
    uint32_t m_offset = 0;                 // I/O thread: bytes done in the block being copied
    bool m_holdLast = false;
    uint64_t m_heldEnd = 0;  // I/O thread: the device frame after the held block
    std::atomic<int> m_paused{0};
    std::atomic<int> m_started{0};
    std::atomic<int> m_resetRequest{0};
    std::atomic<int> m_stop{0};
    std::atomic<int> m_lost{0};
    std::atomic<uint32_t> m_event{0};  // bumped on every command; the thread waits on it
    std::thread m_thread;
};

bool IsWaveStream(HWAVE h);
