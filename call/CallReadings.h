#pragma once
// What the window reads of the running call while the worker moves it: the
// levels of both directions, the delay buffers' sizes and fills, the
// measured rates, the connection type and the delay the call buffers. The worker stores, any thread loads; each value stands
// alone, so relaxed order serves. They outlive every call (the window may
// read at any time) and show "none" between calls.
#include <atomic>
#include <cstdint>

class CCallReadings {
public:
    // side 1: capture (send), 0: playback (receive), as the audio engine counts them.
    void SetLevels(int side, int left, int right);
    void GetLevels(int side, int* left, int* right) const;
    void ClearLevels(int side);

    // Rates in bit/s; -1 while none is measured.
    void SetRates(int receiveRate, int sendRate);
    void GetRates(int* receiveRate, int* sendRate) const;
    void ClearRates() { SetRates(-1, -1); }

    // Fill in percent; -1 while that side has no delay buffer.
    void SetDelayBuffer(bool receiveSide, uint32_t capacity, int fill);
    void SetFill(bool receiveSide, int fill);
    int GetFill(bool receiveSide) const;
    uint32_t GetCapacity(bool receiveSide) const;

    // The connection type the two stations agreed and the delay buffered, in
    // ms; both 0 between calls, as a fresh call starts them.
    void SetBuffering(int connectionType, int delayBufferMs);
    int GetConnectionType() const { return m_connectionType.load(std::memory_order_relaxed); }
    int GetDelayBufferTime() const { return m_delayBufferMs.load(std::memory_order_relaxed); }

    // A call's end: no levels, rates, delay buffers or buffering.
    void Clear();

private:
    std::atomic<int> m_left[2] = {0, 0};
    std::atomic<int> m_right[2] = {0, 0};
    std::atomic<int> m_receiveRate{-1};
    std::atomic<int> m_sendRate{-1};
    std::atomic<int> m_fill[2] = {-1, -1};  // [0] send, [1] receive
    std::atomic<uint32_t> m_capacity[2] = {0, 0};
    std::atomic<int> m_connectionType{0};
    std::atomic<int> m_delayBufferMs{0};
};
