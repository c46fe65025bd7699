/*
 * Plays 16-bit PCM through a WAVE output device. Write and Service run on the worker: Write fills
 * a contiguous FIFO, directly, through the rate converter or through the clock follower, and
 * Service cuts fixed-size blocks from its front into up to twelve headers. Each header moves Free,
 * Filling, Queued, Played and back to Free, with the state kept in the low two bits of its user
 * word and the packed peak levels above them. OnDone on the device thread only flips Queued to
 * Played and publishes the levels, and the worker later unprepares the header and frees it. Drift
 * corrections, monitor mixing and gain are applied to a block in Submit, just before it is
 * written.
 */
#include "audio/WaveOutDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/WaveDeviceInfo.h"
#include "common/Codes.h"

namespace {

// The header's user word keeps the block state in these two low bits; every update masks them so
// the packed level bits above survive.
constexpr DWORD_PTR kStateMask = 3;
constexpr DWORD_PTR kFree = 0, kFilling = 1, kQueued = 2, kPlayed = 3;

DWORD_PTR State(const WAVEHDR& h) { return WaveHeaderLoadUser(&h) & kStateMask; }

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

// Mono picks the adjacent pair with the smallest difference and puts their mean between them: 10,
// 50, 52, 90 has differences 40, 2, 38, so 51 goes after 50. The buffer must have room for one
// more frame past bytes.
int StretchByOneFrame(int16_t* s, int bytes, int channels) {
    const int n = bytes / 2;
    if (channels == 1) {
        if (n < 2) return bytes;
        int best = 0, bestDiff = INT32_MAX;
        for (int i = 0; i + 1 < n; ++i) {
            const int d = std::abs(s[i] - s[i + 1]);
            if (d < bestDiff) bestDiff = d, best = i;
        }
        const int16_t mid = static_cast<int16_t>((s[best] + s[best + 1]) / 2);
        std::memmove(s + best + 2, s + best + 1, static_cast<size_t>(n - best - 1) * 2);
        s[best + 1] = mid;
        return bytes + 2;
    }
    // Stereo compares each sample with the same channel one frame later, so the smallest step in
    // either channel chooses the frame; the new frame is the per-channel mean of that frame and
    // the next.
    if (n < 4) return bytes;
    int best = 0, bestDiff = INT32_MAX;
    for (int k = 0; k + 2 < n; ++k) {
        const int d = std::abs(s[k] - s[k + 2]);
        if (d < bestDiff) bestDiff = d, best = k;
    }
    const int frame = best / 2;  // the new frame goes after this one
    const int after = 2 * (frame + 1);
    // The bounds checks fall back to the frame itself when the next frame is incomplete.
    const int16_t l = static_cast<int16_t>((s[2 * frame] + s[after < n ? after : 2 * frame]) / 2);
    const int16_t r = static_cast<int16_t>((s[2 * frame + 1] + s[after + 1 < n ? after + 1 : 2 * frame + 1]) / 2);
    std::memmove(s + after + 2, s + after, static_cast<size_t>(n - after) * 2);
    s[after] = l;
    s[after + 1] = r;
    return bytes + 4;
}

CWaveOutDevice::~CWaveOutDevice() { Close(); }

void CWaveOutDevice::OnDone(HWAVE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    // Device thread: two relaxed stores and the header's word, nothing else.
    if (msg != MM_WOM_DONE) return;
    // The instance value is the this pointer passed to waveOutOpen, and param1 is the header that
    // finished playing.
    auto* self = reinterpret_cast<CWaveOutDevice*>(instance);
    auto* hdr = reinterpret_cast<WAVEHDR*>(param1);
    const DWORD_PTR word = WaveHeaderLoadUser(hdr);
    self->m_levelLeft.store(UnpackLeft(word), std::memory_order_relaxed);
    self->m_levelRight.store(UnpackRight(word), std::memory_order_relaxed);
    // Clearing only the state bits keeps the packed levels, so the worker can still read them
    // until it recycles the header.
    WaveHeaderStoreUser(hdr, (word & ~kStateMask) | kPlayed);
    self->m_played.fetch_add(1, std::memory_order_relaxed);
}

int CWaveOutDevice::Allocate(int blockTimeMs, int srcOn) {
    m_srcOn = srcOn;
    m_headerCount = kHeaders;
    // Clamped like the input side: a negative setting can never make a block of 0 bytes or less.
    m_blockMs = std::max(blockTimeMs, 0) + 12;
    m_fifoCapacity = kMaxFifo;
    // The 8192 bytes past kMaxFifo hold the copy of the last full block that QueueBlock makes,
    // which is why TakeFront and the capacity never reach into them.
    m_fifo.reset(new (std::nothrow) uint8_t[kMaxFifo + 8192]());
    m_blockData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(kHeaders) * kBlockRegion]());
    m_monitor.reset(new (std::nothrow) uint8_t[kMonitorBytes]());
    m_followIn.reset(new (std::nothrow) int16_t[kFollowInBytes / 2]());
    // Any failed allocation leaves the device unusable; Open then refuses to run.
    if (!m_fifo || !m_blockData || !m_monitor || !m_followIn) return 0;
    for (auto& h : m_headers) h = WAVEHDR{};
    Resize();
    return 1;
}

void CWaveOutDevice::SetFormat(int rate, int deviceMode) {
    m_rate = rate;
    // Modes from stereo through dual mono, inclusive, take two channels; all others play mono.
    m_channels = (deviceMode >= DEVICEMODE_STEREO && deviceMode <= DEVICEMODE_DUAL_MONO) ? 2 : 1;
    Resize();
}

void CWaveOutDevice::Resize() {
    // Blocks over 8160 bytes are rounded up to 8192, the largest a header region holds besides the
    // one inserted frame. Stereo at 22 ms gives 4224 bytes and a threshold of 4608.
    m_blockBytes = m_channels * m_blockMs * 96;
    if (m_blockBytes > 8160) m_blockBytes = 8192;
    m_writeThreshold = m_channels * 2304;
    int capacity;
    // Very low delay uses five headers and about two blocks of FIFO; other modes use all twelve.
    // With 4224-byte blocks that is max(8448, 4608 + 8448) = 13056 bytes against max(50688, 13056)
    // = 50688.
    if (m_buffering == PLAYBACK_VERY_LOW_DELAY) {
        m_headerCount = 5;
        capacity = 2 * m_blockBytes;
    } else {
        m_headerCount = kHeaders;
        capacity = kHeaders * m_blockBytes;
    }
    capacity = std::max(capacity, m_writeThreshold + 2 * m_blockBytes);
    m_fifoCapacity = std::min(capacity, kMaxFifo);
    // Shrinking drops the oldest bytes: a 50688-byte fill cut to 13056 loses 37632 bytes, 9408
    // stereo frames.
    if (m_fifoFill > m_fifoCapacity) {  // a smaller FIFO keeps its newest audio
        m_droppedFrames += (m_fifoFill - m_fifoCapacity) / FrameBytes();
        TakeFront(m_fifoFill - m_fifoCapacity);
    }
}

void CWaveOutDevice::SetLevel(int x) {
    if (x < 0) {
        m_gainOn = 1;
        // exp2 of x times log2(e) is e raised to x, so a level of -10 gives a factor of about
        // 2.718, by which Submit divides every sample.
        m_gainFactor = std::exp2(0.1 * std::abs(x) * M_LOG2E);
    } else {
        m_gainOn = 0;
        m_gainFactor = 1.0;
    }
}

void CWaveOutDevice::Reset(int mute) {
    // Leaving mute plays ten blocks of silence first. The last-block copy is zeroed as well.
    if (m_muted && !mute) m_silenceBlocks = 10;
    m_muted = mute;
    if (m_fifo) std::memset(m_fifo.get() + kMaxFifo, 0, 8192);
}

void CWaveOutDevice::SetBufferingMode(int playbackBuffering, int adjust) {
    // Close sets the mode to not-set, so the first call after a reopen always resizes and restarts
    // the follower.
    if (playbackBuffering != m_buffering || !m_started) {
        m_buffering = playbackBuffering;
        Resize();
        m_follower.Restart(FollowsClock());
    }
    // Only one steering step runs at a time: with 4224-byte blocks a positive adjust makes the
    // next 5280 submitted blocks gain one frame each, and a negative one makes the next 4224 lose
    // one.
    if (m_buffering == PLAYBACK_CALL_STEERED && !m_paused && adjust != 0 && m_drift == 0) {
        m_drift = adjust > 0 ? m_blockBytes + m_blockBytes / 4 : -m_blockBytes;
    }
}

int CWaveOutDevice::Open() {
    if (m_handle) return 1;
    if (!m_fifo || !m_blockData) return 0;
    // Each header points at its own kBlockRegion slice, so a block can grow by the one frame
    // StretchByOneFrame inserts.
    for (int i = 0; i < kHeaders; ++i) {
        m_headers[i] = WAVEHDR{};
        m_headers[i].lpData = reinterpret_cast<char*>(m_blockData.get() + static_cast<size_t>(i) * kBlockRegion);
        m_headerFill[i] = 0;
    }
    int deviceRate = m_rate;
    // With conversion on the device always runs at 48000 and the converter feeds it. A rate pair
    // it cannot build fails the open with WAVERR_BADFORMAT.
    if (m_srcOn) {
        deviceRate = 48000;
        if (!m_playConverter.Init(m_rate, m_channels, 48000, m_channels, 96)) {
            // A pair the converter cannot build fails here, with a reason.
            m_lastResult = WAVERR_BADFORMAT;
            return 0;
        }
    }
    const WAVEFORMATEX f = MakePcmFormat(deviceRate, m_channels);
    const UINT id = m_card < 0 ? WAVE_MAPPER : static_cast<UINT>(m_card);
    const auto cb = reinterpret_cast<DWORD_PTR>(&CWaveOutDevice::OnDone);
    const auto self = reinterpret_cast<DWORD_PTR>(this);
    // A direct open is tried first; only if that fails is the mapped open tried.
    m_lastResult = waveOutOpen(&m_handle, id, &f, cb, self, CALLBACK_FUNCTION | WAVE_FORMAT_DIRECT);
    if (m_lastResult != MMSYSERR_NOERROR)
        m_lastResult = waveOutOpen(&m_handle, id, &f, cb, self, CALLBACK_FUNCTION | WAVE_MAPPED);
    if (m_lastResult != MMSYSERR_NOERROR) {
        m_handle = nullptr;
        return 0;
    }
    m_lost = 0;
    m_name = WaveDeviceName(true, id);
    // Local clips start without the ten silent blocks that every other mode plays after an open.
    m_silenceBlocks = m_buffering == PLAYBACK_LOCAL_CLIP ? 0 : 10;
    m_fifoFill = m_monitorFill = 0;
    m_paused = m_started = m_monitorPrimed = m_restartPending = 0;
    m_drift = 0;
    m_levelLeft.store(0, std::memory_order_relaxed);
    m_levelRight.store(0, std::memory_order_relaxed);
    m_insertedFrames = m_droppedFrames = 0;
    m_largestWrite = 0;
    m_follower.Restart(FollowsClock());
    return 1;
}

int CWaveOutDevice::Pause() {
    if (!m_handle) return 0;
    if (!m_paused) waveOutPause(m_handle);
    m_paused = 1;
    return 1;
}

int CWaveOutDevice::Restart() {
    if (!m_handle) return 0;
    if (m_paused) waveOutRestart(m_handle);
    m_paused = 0;
    m_restartPending = 0;
    return 1;
}

void CWaveOutDevice::Close() {
    if (m_handle) {
        // Unpreparing must come after the reset, because a header the device still holds cannot be
        // unprepared.
        waveOutReset(m_handle);  // every queued block comes back before this returns
        for (auto& h : m_headers)
            if (WaveHeaderLoadFlags(&h) & WHDR_PREPARED) waveOutUnprepareHeader(m_handle, &h, sizeof h);
        waveOutClose(m_handle);
        m_handle = nullptr;
    }
    // Zeroing the user words returns every header to Free and clears the packed levels.
    for (auto& h : m_headers) WaveHeaderStoreUser(&h, 0);
    m_silenceBlocks = m_paused = m_started = 0;
    m_levelLeft.store(0, std::memory_order_relaxed);
    m_levelRight.store(0, std::memory_order_relaxed);
    m_buffering = PLAYBACK_NOT_SET;
}

void CWaveOutDevice::TakeFront(int bytes) {
    bytes = std::min(bytes, m_fifoFill);
    if (bytes <= 0) return;
    // The FIFO always starts at offset 0, so the remaining bytes are moved down; amounts beyond
    // the fill are clamped, and zero or less does nothing.
    std::memmove(m_fifo.get(), m_fifo.get() + bytes, static_cast<size_t>(m_fifoFill - bytes));
    m_fifoFill -= bytes;
}

int CWaveOutDevice::CountQueued() {
    int queued = 0;
    for (int i = 0; i < kHeaders; ++i) {
        WAVEHDR& h = m_headers[i];
        const DWORD_PTR s = State(h);
        if (s == kPlayed) {
            // Played headers are recycled here as well as in QueueBlock, whichever sees them
            // first.
            waveOutUnprepareHeader(m_handle, &h, sizeof h);
            WaveHeaderStoreUser(&h, kFree);
            m_headerFill[i] = 0;
        } else if (s == kQueued) {
            ++queued;
        }
    }
    // A started device with nothing queued and an empty FIFO gets one block of zeros, counted as
    // inserted frames, so playback never runs dry.
    if (queued == 0 && m_fifoFill == 0 && m_started && m_blockBytes <= m_fifoCapacity) {
        // Nothing left to play: a block of silence keeps the device running.
        std::memset(m_fifo.get(), 0, static_cast<size_t>(m_blockBytes));
        m_fifoFill = m_blockBytes;
        m_insertedFrames += m_blockBytes / FrameBytes();
    }
    return queued;
}

void CWaveOutDevice::Service() {
    if (!m_handle) return;
    // On the first call, modes other than very low delay and local clip pause the device and leave
    // it to WriteRoom to resume once the FIFO has filled. The other two wait until the FIFO holds
    // two blocks or cannot take another.
    if (!m_started) {
        if (m_buffering != PLAYBACK_VERY_LOW_DELAY && m_buffering != PLAYBACK_LOCAL_CLIP) {
            Pause();
            m_restartPending = 1;
        } else if (m_fifoFill < 2 * m_blockBytes && m_fifoFill + m_blockBytes <= m_fifoCapacity) {
            return;
        }
        m_started = 1;
    }
    int queued = CountQueued();
    if (m_buffering == PLAYBACK_LOCAL_CLIP) {
        // Local clips queue every full block that finds a header; the loop ends when a pass takes
        // nothing from the FIFO.
        while (m_fifoFill >= m_blockBytes) {
            const int before = m_fifoFill;
            QueueBlock(false);
            if (m_fifoFill == before) break;  // no free header
        }
        return;
    }
    if (m_fifoFill >= m_blockBytes && QueueBlock(false)) ++queued;
    // In very low delay fewer than three queued blocks triggers an underrun fill that takes
    // whatever the FIFO holds, even a partial block.
    if (m_buffering == PLAYBACK_VERY_LOW_DELAY && !m_muted && queued < 3) QueueBlock(true);
}

int CWaveOutDevice::WriteRoom() {
    if (!m_handle) return 0;
    const int queued = CountQueued();
    int room = m_fifoCapacity - m_fifoFill;
    // A paused start resumes while the FIFO can still take the threshold, two
    // of the largest writes and a block: the level it then keeps, give or take
    // a write and a block, stays below the one that makes it drop frames.
    const int restartRoom = m_writeThreshold + 2 * std::max(m_largestWrite, m_writeThreshold) + m_blockBytes;
    // Example for low delay, stereo, 4224-byte blocks, a 4608 threshold and 4608 as the largest
    // write: 4608 + 9216 + 4224 = 18048, so a capacity of 50688 resumes once the room falls below
    // 18048, a fill above 32640.
    if (m_buffering == PLAYBACK_LOW_DELAY && m_restartPending &&
        room < std::min(restartRoom, m_fifoCapacity - m_blockBytes)) {
        Restart();
        return room;
    }
    if (room >= m_writeThreshold) return room;
    // Call-steered and local-clip playback never trim the FIFO here.
    if (m_buffering == PLAYBACK_CALL_STEERED || m_buffering == PLAYBACK_LOCAL_CLIP) return room;
    // The trimming only happens while at least three blocks are queued. Muted audio is cut
    // outright, rounded to whole frames; otherwise the overfill becomes a drift to drop. Room 1000
    // against 4608 misses 3608 bytes, which is 902 stereo frames.
    if (queued >= 3) {
        const int missing = m_writeThreshold - room;
        if (m_muted) {
            m_droppedFrames += missing / FrameBytes();
            TakeFront(missing - missing % FrameBytes());
            room = m_fifoCapacity - m_fifoFill;
        } else if (m_drift >= 0 && MarksCorrect()) {
            m_drift = -(missing / FrameBytes());  // one frame per block, as many as overfill the FIFO
        }
    }
    return room;
}

bool CWaveOutDevice::QueueBlock(bool underrun) {
    int index = -1;
    // A header left partly filled by an underrun fill is finished first; only then is a free
    // header taken, searching the first m_headerCount only.
    for (int i = 0; i < kHeaders && index < 0; ++i)
        if (State(m_headers[i]) == kFilling) index = i;
    for (int i = 0; i < m_headerCount && index < 0; ++i) {
        const DWORD_PTR s = State(m_headers[i]);
        if (s == kPlayed) {
            waveOutUnprepareHeader(m_handle, &m_headers[i], sizeof(WAVEHDR));
            WaveHeaderStoreUser(&m_headers[i], kFree);
            m_headerFill[i] = 0;
        }
        if (State(m_headers[i]) == kFree) index = i;
    }
    if (index < 0) return false;
    // Outside very low delay a fresh header is never started from less than a full block; the
    // device is paused instead.
    if (m_buffering != PLAYBACK_VERY_LOW_DELAY && m_fifoFill < m_blockBytes && m_headerFill[index] == 0) {
        Pause();
        return false;
    }
    WAVEHDR& h = m_headers[index];
    WaveHeaderStoreUser(&h, kFilling);
    uint8_t* data = reinterpret_cast<uint8_t*>(h.lpData);
    const int held = m_headerFill[index];
    const int take = std::min(m_blockBytes - held, m_fifoFill);
    if (m_muted) {
        std::memset(data + held, 0, static_cast<size_t>(take));
    } else {
        std::memcpy(data + held, m_fifo.get(), static_cast<size_t>(take));
    }
    TakeFront(take);
    m_headerFill[index] = held + take;
    // The post-open and post-unmute silence zeroes the whole block on an underrun fill, otherwise
    // just the bytes taken this time.
    if (m_silenceBlocks > 0) {
        --m_silenceBlocks;
        if (underrun) {
            std::memset(data, 0, static_cast<size_t>(m_blockBytes));
        } else {
            std::memset(data + held, 0, static_cast<size_t>(take));
        }
    }
    // A block that an underrun fill left short makes the next half block's worth of submitted
    // blocks each gain one frame: 2112 for 4224-byte blocks.
    if (underrun && m_headerFill[index] < m_blockBytes && m_drift < 1 && MarksCorrect()) m_drift = m_blockBytes / 2;
    if (m_headerFill[index] >= m_blockBytes) {
        // The full block is copied past the FIFO end, the region Reset zeroes, before Submit
        // alters it.
        std::memcpy(m_fifo.get() + kMaxFifo, data, static_cast<size_t>(m_blockBytes));
        Submit(index);
        return true;
    }
    return false;
}

void CWaveOutDevice::Submit(int index) {
    WAVEHDR& h = m_headers[index];
    auto* s = reinterpret_cast<int16_t*>(h.lpData);
    int bytes = m_headerFill[index];
    int n = bytes / 2;
    int left = 0, right = 0;
    // Peaks are taken before monitor mixing, drift and gain, and are capped at 32768 before
    // packing into the user word.
    if (m_channels == 1) {
        for (int i = 0; i < n; ++i) left = std::max(left, std::abs(int(s[i])));
        right = left;
    } else {
        for (int i = 0; i + 1 < n; i += 2) {
            left = std::max(left, std::abs(int(s[i])));
            right = std::max(right, std::abs(int(s[i + 1])));
        }
    }
    const DWORD_PTR levels = PackLevels(std::min(left, 32768), std::min(right, 32768));
    // Monitor audio is mixed only after more than three blocks of it were buffered, and until that
    // buffer empties; the sums are clamped to 16 bits.
    if (m_monitorPrimed) {
        const int mix = std::min(m_monitorFill, bytes);
        const auto* m = reinterpret_cast<const int16_t*>(m_monitor.get());
        for (int i = 0; i < mix / 2; ++i) s[i] = Clamp16(s[i] + m[i]);
        std::memmove(m_monitor.get(), m_monitor.get() + mix, static_cast<size_t>(m_monitorFill - mix));
        m_monitorFill -= mix;
        if (m_monitorFill == 0) m_monitorPrimed = 0;
    }
    // Each submitted block moves the drift one step toward zero, dropping the last frame or
    // inserting one.
    if (m_drift < 0) {
        ++m_drift;
        bytes -= FrameBytes();
        ++m_droppedFrames;
    } else if (m_drift > 0) {
        --m_drift;
        bytes = StretchByOneFrame(s, bytes, m_channels);
        ++m_insertedFrames;
    }
    n = bytes / 2;
    if (m_gainOn) {
        for (int i = 0; i < n; ++i) s[i] = static_cast<int16_t>(s[i] / m_gainFactor);
    }
    h.dwBufferLength = static_cast<DWORD>(bytes);
    m_headerFill[index] = 0;
    // The levels travel in the user word with the Queued state; OnDone publishes them when the
    // block has played.
    WaveHeaderStoreUser(&h, levels | kQueued);
    waveOutPrepareHeader(m_handle, &h, sizeof h);
    // A driver that reports no driver marks the device lost, which IsLost reports.
    if (waveOutWrite(m_handle, &h, sizeof h) == MMSYSERR_NODRIVER) m_lost = 1;
    if (m_paused) waveOutPause(m_handle);
}

int CWaveOutDevice::Write(const int16_t* pcm, int bytes) {
    if (pcm == nullptr || bytes <= 0 || !m_fifo) return 0;
    // Service first recycles played headers and may queue a block, so the room reflects what the
    // device has taken.
    Service();
    const int room = WriteRoom();
    if (room <= 0) return 0;
    if (FollowsClock()) return WriteFollowed(pcm, bytes, room);
    if (m_srcOn) {
        int consumed = 0;
        // The converter writes straight to the FIFO end, at most room bytes; the return value is
        // the input it consumed, which the caller resubmits from.
        const int out = m_playConverter.Convert(pcm, bytes, &consumed,
                                                reinterpret_cast<int16_t*>(m_fifo.get() + m_fifoFill), room);
        m_fifoFill += out;
        m_largestWrite = std::max(m_largestWrite, out);
        return consumed;
    }
    int n = std::min(bytes, room);
    // Only whole frames are copied: room 1003 in stereo takes 1000 bytes.
    n -= n % FrameBytes();
    std::memcpy(m_fifo.get() + m_fifoFill, pcm, static_cast<size_t>(n));
    m_fifoFill += n;
    m_largestWrite = std::max(m_largestWrite, n);
    return n;
}

bool CWaveOutDevice::FollowsClock() const {
    return m_channels == 2 && (m_buffering == PLAYBACK_VERY_LOW_DELAY || m_buffering == PLAYBACK_LOW_DELAY);
}

// Converted (or copied) into the follower's input, which plays it into the
// FIFO at its ratio: no more than the room takes at the highest ratio.
int CWaveOutDevice::WriteFollowed(const int16_t* pcm, int bytes, int room) {
    // The input is bounded so that, at the follower's highest ratio, its output still fits the
    // room.
    const int in = CPlaybackClockFollower::BytesInFor(room, kFollowInBytes);
    if (in <= 0) return 0;
    int consumed = 0, n = 0;
    if (m_srcOn) {
        n = m_playConverter.Convert(pcm, bytes, &consumed, m_followIn.get(), in);
    } else {
        // Clock following is stereo only, so masking with ~3 keeps whole four-byte frames.
        n = consumed = std::min(bytes, in) & ~3;
        std::memcpy(m_followIn.get(), pcm, static_cast<size_t>(n));
    }
    if (n <= 0) return consumed;
    const int frames = m_follower.Process(m_followIn.get(), n / 4, reinterpret_cast<int16_t*>(m_fifo.get() + m_fifoFill),
                                          room / 4);
    m_fifoFill += 4 * frames;
    m_largestWrite = std::max(m_largestWrite, 4 * frames);
    if (m_started && !m_paused) {
        int queued = m_fifoFill;
        for (int i = 0; i < kHeaders; ++i)
            if (State(m_headers[i]) == kQueued) queued += static_cast<int>(m_headers[i].dwBufferLength);
        // What waits in front of the device counts as queued.
        const int64_t waiting = (bytes - consumed) / 4;
        // The level given to the follower counts the FIFO, the queued blocks and the caller's
        // unconsumed input, the last at the device rate when converting: 960 frames at 44100 count
        // as 1044.
        m_follower.NoteLevel(frames, queued / 4 + static_cast<int>(m_srcOn ? waiting * 48000 / m_rate : waiting));
    }
    return consumed;
}

int CWaveOutDevice::SetMonitorFormat(int rate, int deviceMode) {
    if (!m_handle) return 0;
    const int channels = deviceMode == DEVICEMODE_MONO ? 1 : 2;
    const int deviceRate = m_srcOn ? 48000 : m_rate;
    m_monitorConverting = 0;
    // A converter is built only when the monitor's channels or rate differ from the device's; a
    // failed build returns 0.
    if (channels != m_channels || rate != deviceRate) {
        if (!m_monitorConverter.Init(rate, channels, deviceRate, m_channels, 96)) return 0;
        m_monitorConverting = 1;
    }
    return 1;
}

int CWaveOutDevice::WriteMonitor(const int16_t* pcm, int bytes) {
    if (!m_handle || !m_monitor || pcm == nullptr || bytes <= 0) return 0;
    const int room = kMonitorBytes - m_monitorFill;
    auto* dst = reinterpret_cast<int16_t*>(m_monitor.get() + m_monitorFill);
    int consumed = 0, out = 0;
    if (m_monitorConverting) {
        out = m_monitorConverter.Convert(pcm, bytes, &consumed, dst, room);
    } else {
        out = std::min(bytes, room) & ~3;
        std::memcpy(dst, pcm, static_cast<size_t>(out));
        consumed = out;
    }
    m_monitorFill += out;
    // Priming starts at more than three blocks of monitor audio, so the mix in Submit begins with
    // a cushion.
    if (m_monitorFill > 3 * m_blockBytes) m_monitorPrimed = 1;
    return consumed;
}

void CWaveOutDevice::GetLevels(int* left, int* right) const {
    // While paused the caller's values are left untouched.
    if (m_paused) return;
    if (left) *left = m_levelLeft.load(std::memory_order_relaxed);
    if (right) *right = m_levelRight.load(std::memory_order_relaxed);
}

int CWaveOutDevice::GetPendingMs() const {
    if (!m_handle) return 0;
    int64_t bytes = m_fifoFill;
    for (int i = 0; i < kHeaders; ++i) {
        const DWORD_PTR s = State(m_headers[i]);
        if (s == kQueued) bytes += m_headers[i].dwBufferLength;
        if (s == kFilling) bytes += m_headerFill[i];
    }
    // Example: an 8448-byte FIFO and two queued 4224-byte stereo blocks at 48000 are 16896 bytes
    // of 192000 per second, 88 ms.
    const int64_t perSecond = static_cast<int64_t>(m_srcOn ? 48000 : m_rate) * FrameBytes();
    return perSecond > 0 ? static_cast<int>(bytes * 1000 / perSecond) : 0;
}

bool CWaveOutDevice::AwaitsTurns() const {
    if (!m_handle || !m_started || m_paused) return false;
    for (const auto& h : m_headers)
        if (State(h) == kQueued) return true;
    return false;
}

int CWaveOutDevice::GetQueued() {
    if (!m_handle) return 0;
    // The result is the FIFO fill when at least a block waits there, else one block's size when
    // any block is queued, else 0.
    if (m_fifoFill >= m_blockBytes) return m_fifoFill;
    for (const auto& h : m_headers)
        if (State(h) == kQueued) return m_blockBytes;
    return 0;
}

const char* CWaveOutDevice::GetErrorText() {
    m_errorText = WaveOpenErrorText(true, m_lastResult, m_translator);
    // An empty text becomes nullptr.
    return m_errorText.empty() ? nullptr : m_errorText.c_str();
}
