/*
 * Implements the block queue that an application thread and one I/O thread share for an open WAVE
 * device. Submit stores block pointers in a fixed 64-slot ring and advances m_ringWrite. The I/O
 * thread fills input blocks with PushInput or drains output blocks with PullOutput, and hands each
 * one back through Complete, which advances m_ringRead and runs the callback. Commands are atomics
 * plus a bump of m_event, the counter the I/O thread sleeps on. Output streams also keep a copy
 * cursor, m_copyRead, so a block can be fully copied yet held until ReturnPlayed sees it played.
 */
#include "platform/WaveStream.h"
#include "platform/GuardedThread.h"

#include <algorithm>
#include <cstring>

namespace {
// dwFlags is read and written by both threads while a block is queued, so every flag change goes
// through an atomic_ref.
std::atomic_ref<DWORD> Flags(WAVEHDR* h) { return std::atomic_ref<DWORD>(h->dwFlags); }
}  // namespace

// The destructor zeroes m_magic, so a stream that has gone through destruction no longer matches
// here.
bool IsWaveStream(HWAVE h) { return h != nullptr && h->m_magic == CWaveStream::kMagic; }

CWaveStream::CWaveStream(bool output, int rate, int channels, WaveCallback callback, DWORD_PTR instance)
    : m_output(output), m_rate(rate), m_channels(channels), m_callback(callback), m_instance(instance) {}

CWaveStream::~CWaveStream() {
    // The thread is joined before any member goes away, because Run uses the ring, the callback
    // and the atomics.
    StopThread();
    m_magic = 0;
}

void CWaveStream::StartThread() {
    m_thread = StartGuardedThread([this] { Run(); });
}

void CWaveStream::StopThread() {
    // This returns at once for a thread that never started or was already joined, so the
    // destructor's call after an explicit stop does nothing.
    if (!m_thread.joinable()) return;
    m_stop.store(1, std::memory_order_release);
    // The thread may be asleep in WaitEvent, so the stop flag alone would go unseen until the next
    // command.
    Wake();
    m_thread.join();
}

void CWaveStream::Wake() {
    // This is a counter rather than a flag: WaitEvent(seen) returns whenever the count differs
    // from the value read before the thread checked its state, so a wake that lands between that
    // check and the wait is not lost.
    m_event.fetch_add(1, std::memory_order_acq_rel);
    m_event.notify_all();
}

MMRESULT CWaveStream::Submit(WAVEHDR* hdr) {
    if (IsLost()) return MMSYSERR_NODRIVER;
    const uint32_t w = m_ringWrite.load(std::memory_order_relaxed);  // ours
    const uint32_t r = m_ringRead.load(std::memory_order_acquire);   // pairs with Complete
    // The indices run freely and wrap, and their unsigned difference is still the number of queued
    // blocks; for example, r = 4294967290 and w = 6 gives 12. Because 64 divides 2^32, the slot w
    // % kRingSize stays continuous across the wrap.
    if (w - r >= kRingSize) return MMSYSERR_NOMEM;
    Flags(hdr).fetch_and(~WHDR_DONE, std::memory_order_relaxed);
    Flags(hdr).fetch_or(WHDR_INQUEUE, std::memory_order_relaxed);
    // An input block's recorded count starts at zero, so it reflects only this pass.
    if (!m_output) std::atomic_ref<DWORD>(hdr->dwBytesRecorded).store(0, std::memory_order_relaxed);
    m_ring[w % kRingSize] = hdr;
    m_ringWrite.store(w + 1, std::memory_order_release);  // header and data before index
    Wake();
    return MMSYSERR_NOERROR;
}

bool CWaveStream::HasQueued() const {
    return m_ringWrite.load(std::memory_order_acquire) != m_ringRead.load(std::memory_order_acquire);
}

// This returns only after the I/O thread's ServiceCommands has returned every block and cleared
// the request.
void CWaveStream::Reset() {
    m_resetRequest.store(1, std::memory_order_release);
    Wake();
    while (m_resetRequest.load(std::memory_order_acquire) != 0) m_resetRequest.wait(1, std::memory_order_acquire);
}

void CWaveStream::SetPaused(bool paused) {
    m_paused.store(paused ? 1 : 0, std::memory_order_release);
    Wake();
}

void CWaveStream::SetStarted(bool started) {
    m_started.store(started ? 1 : 0, std::memory_order_release);
    Wake();
}

void CWaveStream::Complete(WAVEHDR* hdr, DWORD recorded) {
    // Output blocks ignore recorded; input blocks report how many bytes were filled.
    if (!m_output) std::atomic_ref<DWORD>(hdr->dwBytesRecorded).store(recorded, std::memory_order_relaxed);
    Flags(hdr).fetch_and(~WHDR_INQUEUE, std::memory_order_relaxed);
    Flags(hdr).fetch_or(WHDR_DONE, std::memory_order_release);  // samples before the flag
    // Advance before the callback: the block is the application's from here on.
    const uint32_t r = m_ringRead.load(std::memory_order_relaxed);
    m_ringRead.store(r + 1, std::memory_order_release);
    if (m_callback) m_callback(this, m_output ? MM_WOM_DONE : MM_WIM_DATA, m_instance, reinterpret_cast<DWORD_PTR>(hdr), 0);
}

// Every block from m_ringRead to m_ringWrite is returned, held and half-copied ones included. Only
// the first one gets m_offset as its recorded byte count, because m_offset is zeroed after it.
void CWaveStream::CompleteQueued() {
    for (;;) {
        const uint32_t r = m_ringRead.load(std::memory_order_relaxed);
        if (r == m_ringWrite.load(std::memory_order_acquire)) break;
        Complete(m_ring[r % kRingSize], m_offset);
        m_offset = 0;
    }
    // The copy cursor is brought back to the read index, so HoldsBlock turns false and the next
    // block starts from its first byte.
    m_copyRead = m_ringRead.load(std::memory_order_relaxed);
}

bool CWaveStream::ServiceCommands() {
    if (m_resetRequest.load(std::memory_order_acquire) == 0) return false;
    CompleteQueued();
    m_resetRequest.store(0, std::memory_order_release);
    m_resetRequest.notify_all();
    return true;
}

void CWaveStream::RunLost() {
    m_lost.store(1, std::memory_order_release);
    while (!StopRequested()) {
        // The count is read before the queue is serviced, so a Submit that arrives after
        // CompleteQueued still ends the wait.
        const uint32_t seen = EventCount();
        ServiceCommands();
        // A block that Submit took just before the loss comes back too.
        CompleteQueued();
        WaitEvent(seen);
    }
}

int CWaveStream::PullOutput(int16_t* dst, int frames, uint64_t position) {
    const size_t frameBytes = static_cast<size_t>(m_channels) * 2;
    // Frames that no block covers, and every frame while paused, play as silence; a paused stream
    // consumes nothing.
    std::memset(dst, 0, frameBytes * static_cast<size_t>(frames));
    if (Paused()) return 0;
    int done = 0;
    while (done < frames) {
        if (m_copyRead == m_ringWrite.load(std::memory_order_acquire)) break;
        WAVEHDR* hdr = m_ring[m_copyRead % kRingSize];
        // Blocks are used in whole frames only. With stereo (4 bytes per frame), a 1026-byte block
        // gives a length of 1024, and its last 2 bytes are never played.
        const uint32_t length = hdr->dwBufferLength - hdr->dwBufferLength % frameBytes;
        // This takes the smaller of what is left in the block and what is left in dst. For
        // example, with a length of 1024, an offset of 1000 and 100 stereo frames still wanted,
        // take is 24 bytes, which is 6 frames.
        const uint32_t take = std::min<uint32_t>(length - std::min(m_offset, length),
                                                 static_cast<uint32_t>((frames - done) * frameBytes));
        std::memcpy(reinterpret_cast<char*>(dst) + done * frameBytes, hdr->lpData + m_offset, take);
        m_offset += take;
        done += static_cast<int>(take / frameBytes);
        if (m_offset < length) continue;
        m_offset = 0;
        ++m_copyRead;
        // m_copyRead minus m_ringRead counts the blocks that are copied but not yet returned; all
        // of them go back except one when the stream holds its last block.
        const uint32_t keep = m_holdLast ? 1 : 0;
        while (m_copyRead - m_ringRead.load(std::memory_order_relaxed) > keep)
            Complete(m_ring[m_ringRead.load(std::memory_order_relaxed) % kRingSize], 0);
        // The held block's last frame sits at the device frame just before position + done, so
        // ReturnPlayed waits for the played position to reach this value.
        m_heldEnd = position + static_cast<uint64_t>(done);
    }
    return done;
}

void CWaveStream::ReturnPlayed(uint64_t playedPosition) {
    // The held block goes back only once the device reports that it has played past its end.
    if (HoldsBlock() && playedPosition >= m_heldEnd)
        Complete(m_ring[m_ringRead.load(std::memory_order_relaxed) % kRingSize], 0);
}

int64_t CWaveStream::WaitingFrames() const {
    const uint32_t frameBytes = static_cast<uint32_t>(m_channels) * 2;
    int64_t frames = 0;
    uint32_t offset = m_offset;
    // The count starts at the copy cursor, so a held block is left out, and only the block being
    // copied is reduced by m_offset.
    for (uint32_t i = m_copyRead; i != m_ringWrite.load(std::memory_order_acquire); ++i, offset = 0) {
        const uint32_t length = m_ring[i % kRingSize]->dwBufferLength;
        frames += (length - std::min(offset, length)) / frameBytes;
    }
    return frames;
}

int CWaveStream::PushInput(const int16_t* src, int frames) {
    const size_t frameBytes = static_cast<size_t>(m_channels) * 2;
    int done = 0;
    // Frames beyond the queued blocks are not stored; the caller counts the shortfall as lost.
    while (done < frames) {
        const uint32_t r = m_ringRead.load(std::memory_order_relaxed);
        if (r == m_ringWrite.load(std::memory_order_acquire)) break;
        WAVEHDR* hdr = m_ring[r % kRingSize];
        const uint32_t length = hdr->dwBufferLength - hdr->dwBufferLength % frameBytes;
        const uint32_t take = std::min<uint32_t>(length - std::min(m_offset, length),
                                                 static_cast<uint32_t>((frames - done) * frameBytes));
        std::memcpy(hdr->lpData + m_offset, reinterpret_cast<const char*>(src) + done * frameBytes, take);
        m_offset += take;
        done += static_cast<int>(take / frameBytes);
        if (m_offset < length) continue;
        // A block is returned only when it is full, with its frame-rounded length as the recorded
        // byte count.
        Complete(hdr, length);
        m_offset = 0;
    }
    return done;
}
