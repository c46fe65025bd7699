#include "call/CallReadings.h"

void CCallReadings::SetLevels(int side, int left, int right) {
    const int i = side ? 1 : 0;
    m_left[i].store(left, std::memory_order_relaxed);
    m_right[i].store(right, std::memory_order_relaxed);
}

void CCallReadings::GetLevels(int side, int* left, int* right) const {
    const int i = side ? 1 : 0;
    if (left) *left = m_left[i].load(std::memory_order_relaxed);
    if (right) *right = m_right[i].load(std::memory_order_relaxed);
}

void CCallReadings::ClearLevels(int side) { SetLevels(side, 0, 0); }

void CCallReadings::SetRates(int receiveRate, int sendRate) {
    m_receiveRate.store(receiveRate, std::memory_order_relaxed);
    m_sendRate.store(sendRate, std::memory_order_relaxed);
}

void CCallReadings::GetRates(int* receiveRate, int* sendRate) const {
    if (receiveRate) *receiveRate = m_receiveRate.load(std::memory_order_relaxed);
    if (sendRate) *sendRate = m_sendRate.load(std::memory_order_relaxed);
}

void CCallReadings::SetDelayBuffer(bool receiveSide, uint32_t capacity, int fill) {
    m_capacity[receiveSide ? 1 : 0].store(capacity, std::memory_order_relaxed);
    SetFill(receiveSide, fill);
}

void CCallReadings::SetFill(bool receiveSide, int fill) {
    m_fill[receiveSide ? 1 : 0].store(fill, std::memory_order_relaxed);
}

int CCallReadings::GetFill(bool receiveSide) const {
    return m_fill[receiveSide ? 1 : 0].load(std::memory_order_relaxed);
}

uint32_t CCallReadings::GetCapacity(bool receiveSide) const {
    return m_capacity[receiveSide ? 1 : 0].load(std::memory_order_relaxed);
}

void CCallReadings::SetBuffering(int connectionType, int delayBufferMs) {
    m_connectionType.store(connectionType, std::memory_order_relaxed);
    m_delayBufferMs.store(delayBufferMs, std::memory_order_relaxed);
}

void CCallReadings::Clear() {
    SetDelayBuffer(true, 0, -1);
    SetDelayBuffer(false, 0, -1);
    ClearRates();
    ClearLevels(0);
    ClearLevels(1);
    SetBuffering(0, 0);
}
