/*
 * Captures audio from a WAVE input device into a FIFO that the engine reads. The device thread's
 * callback only measures peaks and stamps each finished block with a rising count. The owner
 * thread's Service hands blocks back oldest first, and Deliver copies each one into the pending
 * buffer; there start-up blocks are zeroed and, when line-locked, a frame is dropped or added.
 * Pump converts pending bytes into the converted buffer and moves them into the FIFO up to its
 * target. Allocate and SetFormat must precede Open, and the first Service queues the blocks.
 */
#include "audio/WaveInDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/ByteRuns.h"
#include "audio/WaveDeviceInfo.h"
#include "common/Codes.h"
#include "audio/WaveOutDevice.h"
#include "common/SharedState.h"

CWaveInDevice::~CWaveInDevice() { Close(); }

void CWaveInDevice::OnData(HWAVE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    // Device thread: levels and the completion stamp; the block stays untouched.
    if (msg != MM_WIM_DATA) return;
    auto* self = reinterpret_cast<CWaveInDevice*>(instance);
    auto* hdr = reinterpret_cast<WAVEHDR*>(param1);
    const int n = static_cast<int>(WaveHeaderLoadRecorded(hdr)) / 2;
    const auto* s = reinterpret_cast<const int16_t*>(hdr->lpData);
    int left = 0, right = 0;
    if (self->m_deviceChannels == 1) {
        for (int i = 0; i < n; ++i) left = std::max(left, std::abs(int(s[i])));
        right = left;
    } else {
        for (int i = 0; i + 1 < n; i += 2) {
            left = std::max(left, std::abs(int(s[i])));
            right = std::max(right, std::abs(int(s[i + 1])));
        }
    }
    // The gain that Read applies is applied to the peaks too, so the levels match what the engine
    // gets, capped at 32768.
    if (self->m_gainOn.load(std::memory_order_relaxed)) {
        const double g = self->m_gainFactor.load(std::memory_order_relaxed);
        left = static_cast<int>(std::min(left * g, 32768.0));
        right = static_cast<int>(std::min(right * g, 32768.0));
    }
    self->m_levelLeft.store(left, std::memory_order_relaxed);
    self->m_levelRight.store(right, std::memory_order_relaxed);
    // Stamps rise with each completion, so Service can return blocks in recording order; 0 means
    // not done, so a count that wraps to 0 is stored as 1.
    const uint32_t stamp = self->m_completions.fetch_add(1, std::memory_order_relaxed) + 1;
    WaveHeaderStoreUser(hdr, stamp == 0 ? 1 : stamp);  // release: the samples are ready
}

int CWaveInDevice::Allocate(int blockTimeMs, int numBlocks, int srcOn) {
    m_srcOn = srcOn;
    // Example: blockTimeMs 20 gives m_blockMs 34, a block limit of 34 x 192 = 6528 bytes and a
    // FIFO of 34 x 768 = 26112 bytes.
    m_blockMs = std::max(blockTimeMs, 0) + 14;
    m_numBlocks = std::clamp(numBlocks, 3, kMaxBlocks);
    m_maxBlockBytes = m_blockMs * 192;
    m_fifoCapacity = m_blockMs * 768;
    m_fifo.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_fifoCapacity)]());
    // Blocks sit m_maxBlockBytes + 4 apart, so each has 4 bytes past its limit: room for one
    // stereo 16-bit frame.
    m_blockData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_numBlocks) * (m_maxBlockBytes + 4)]());
    m_headers.reset(new (std::nothrow) WAVEHDR[static_cast<size_t>(m_numBlocks)]());
    // Two blocks wait at most; their output never outgrows the FIFO's size.
    m_pendingCapacity = 2 * (m_maxBlockBytes + 4);
    m_pending.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_pendingCapacity)]());
    m_convertedCapacity = m_fifoCapacity;
    m_converted.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_convertedCapacity)]());
    m_pendingFill = m_convertedFill = 0;
    return m_fifo && m_blockData && m_headers && m_pending && m_converted ? 1 : 0;
}

void CWaveInDevice::SetFormat(int rate, int deviceMode) {
    if (deviceMode == DEVICEMODE_MONO_MIX) {
        m_engineChannels = 1, m_deviceChannels = 2;  // stereo in, folded to mono by the converter
    } else if (deviceMode >= DEVICEMODE_STEREO && deviceMode <= DEVICEMODE_DUAL_MONO) {
        m_engineChannels = m_deviceChannels = 2;
    } else {
        m_engineChannels = m_deviceChannels = 1;
    }
    m_engineRate = rate;
    // With conversion on, the device always runs at 48000 Hz and the converter bridges it to the
    // engine rate.
    m_deviceRate = m_srcOn ? 48000 : rate;
    const int deviceFrame = 2 * m_deviceChannels, engineFrame = 2 * m_engineChannels;
    // 64-bit and whole frames: a stereo 44.1 kHz block would otherwise end mid-frame.
    int64_t d = static_cast<int64_t>(m_blockMs) * m_deviceChannels * std::max(m_deviceRate, 0) / 500;
    d = std::min<int64_t>(d, m_maxBlockBytes);
    m_deviceBlockBytes = static_cast<int>(d - d % deviceFrame);
    int64_t e = static_cast<int64_t>(m_blockMs) * m_engineChannels * std::max(rate, 0) / 500;
    e = std::min<int64_t>(e, m_fifoCapacity);
    m_engineBlockBytes = static_cast<int>(e - e % engineFrame);
    // The high mark is one engine block, but at most 2304 bytes per channel, plus one sample per
    // channel.
    m_fifoHighMark = std::min(m_engineChannels * 2304, m_engineBlockBytes) + 2 * m_engineChannels;
    const bool nt = g_sharedState == nullptr || g_sharedState->ntPlatform;
    // The target is 2 engine blocks, or 3 when shared state exists and says not NT, plus one
    // sample per channel. It is then capped at the FIFO size and trimmed to whole frames.
    m_fifoTarget = 2 * m_engineChannels + (nt ? 2 : 3) * m_engineBlockBytes;
    m_fifoTarget = std::min(m_fifoTarget, m_fifoCapacity);
    m_fifoTarget -= m_fifoTarget % engineFrame;
}

void CWaveInDevice::SetLevel(int x) {
    if (x == 0) {
        m_gainOn.store(0, std::memory_order_relaxed);
        m_gainFactor.store(1.0, std::memory_order_relaxed);
        return;
    }
    // exp2(0.1 x |x| x log2 e) is e^(0.1 |x|): x = 10 gives about 2.718, and x = -10 gives its
    // inverse, about 0.368.
    const double f = std::exp2(0.1 * std::abs(x) * M_LOG2E);
    m_gainFactor.store(x > 0 ? f : 1.0 / f, std::memory_order_relaxed);
    m_gainOn.store(1, std::memory_order_relaxed);
}

int CWaveInDevice::Open() {
    if (m_handle) return 1;
    if (!m_fifo || !m_headers || !m_pending || !m_converted) return 0;
    // Rate 0 or a pair the converter cannot build fails here with a reason.
    if (m_engineBlockBytes <= 0 || m_deviceBlockBytes <= 0 ||
        !m_converter.Init(m_deviceRate, m_deviceChannels, m_engineRate, m_engineChannels, m_engineBlockBytes / 10)) {
        // Stored as a bad-format result so that GetErrorText reports an unsupported format.
        m_lastResult = WAVERR_BADFORMAT;
        return 0;
    }
    const WAVEFORMATEX f = MakePcmFormat(m_deviceRate, m_deviceChannels);
    m_completions.store(0, std::memory_order_relaxed);
    // A negative card opens through the WAVE mapper; OnData receives this object as its instance
    // value.
    m_lastResult = waveInOpen(&m_handle, m_card < 0 ? WAVE_MAPPER : static_cast<UINT>(m_card), &f,
                              reinterpret_cast<DWORD_PTR>(&CWaveInDevice::OnData), reinterpret_cast<DWORD_PTR>(this),
                              CALLBACK_FUNCTION | WAVE_MAPPED);
    if (m_lastResult != MMSYSERR_NOERROR) {
        m_handle = nullptr;
        return 0;
    }
    m_lost = 0;
    m_name = WaveDeviceName(false, m_card < 0 ? WAVE_MAPPER : static_cast<UINT>(m_card));
    m_silenceBlocks = 25;
    m_levelLeft.store(0, std::memory_order_relaxed);
    m_levelRight.store(0, std::memory_order_relaxed);
    m_started = 0;
    m_fifoFill = m_pendingFill = m_convertedFill = 0;
    m_stretch = 0;
    m_insertedFrames = m_droppedFrames = 0;
    return 1;
}

void CWaveInDevice::Start() {
    if (m_handle) waveInStart(m_handle);
}

void CWaveInDevice::Close() {
    if (m_handle) {
        waveInReset(m_handle);  // every block comes back before this returns
        // Only headers still marked prepared are unprepared; the loop is skipped when no headers
        // were allocated.
        for (int i = 0; i < m_numBlocks && m_headers; ++i)
            if (WaveHeaderLoadFlags(&m_headers[i]) & WHDR_PREPARED)
                waveInUnprepareHeader(m_handle, &m_headers[i], sizeof(WAVEHDR));
        waveInClose(m_handle);
        m_handle = nullptr;
    }
    // Clearing m_started makes the first Service after a reopen queue fresh blocks.
    m_started = m_silenceBlocks = m_fifoFill = m_pendingFill = m_convertedFill = 0;
    m_levelLeft.store(0, std::memory_order_relaxed);
    m_levelRight.store(0, std::memory_order_relaxed);
}

void CWaveInDevice::StartUp() {
    for (int i = 0; i < m_numBlocks; ++i) {
        WAVEHDR& h = m_headers[i];
        h = WAVEHDR{};
        h.lpData = reinterpret_cast<char*>(m_blockData.get() + static_cast<size_t>(i) * (m_maxBlockBytes + 4));
        h.dwBufferLength = static_cast<DWORD>(m_deviceBlockBytes);
        // On any failure m_started stays 0, so the next Service runs the whole start-up again.
        if (waveInPrepareHeader(m_handle, &h, sizeof h) != MMSYSERR_NOERROR) return;
        if (waveInAddBuffer(m_handle, &h, sizeof h) != MMSYSERR_NOERROR) return;
    }
    if (waveInStart(m_handle) != MMSYSERR_NOERROR) return;
    // Capture starts with silence at once: the FIFO begins at its target.
    std::memset(m_fifo.get(), 0, static_cast<size_t>(m_fifoTarget));
    // The FIFO starts holding its target of zeros, so Read has data before any block returns.
    m_fifoFill = m_fifoTarget;
    m_silenceBlocks = 25;
    m_started = 1;
}

void CWaveInDevice::Service() {
    if (!m_handle) return;
    if (!m_started) {
        StartUp();
        if (!m_started) return;
    }
    Pump();
    for (;;) {
        // The completed block with the lowest stamp is the oldest; stamp 0 marks a block still at
        // the device.
        int best = -1;
        DWORD_PTR bestStamp = 0;
        for (int i = 0; i < m_numBlocks; ++i) {
            const DWORD_PTR stamp = WaveHeaderLoadUser(&m_headers[i]);
            if (stamp != 0 && (best < 0 || stamp < bestStamp)) best = i, bestStamp = stamp;
        }
        if (best < 0) return;
        WAVEHDR& h = m_headers[best];
        Deliver(h);
        // The block's stamp is cleared so it is not picked again, and its length is reset to one
        // device block before it is queued again.
        waveInUnprepareHeader(m_handle, &h, sizeof h);
        WaveHeaderStoreUser(&h, 0);
        h.dwBufferLength = static_cast<DWORD>(m_deviceBlockBytes);
        waveInPrepareHeader(m_handle, &h, sizeof h);
        if (waveInAddBuffer(m_handle, &h, sizeof h) == MMSYSERR_NODRIVER) m_lost = 1;
    }
}

void CWaveInDevice::Deliver(WAVEHDR& h) {
    const int deviceFrame = 2 * m_deviceChannels;
    int n = static_cast<int>(WaveHeaderLoadRecorded(&h));
    n -= n % deviceFrame;
    // Blocks wait only while the engine keeps up; beyond that it has stopped
    // reading and the block goes.
    if (m_pendingFill + n + deviceFrame > m_pendingCapacity) {
        m_droppedFrames += n / deviceFrame;
        return;
    }
    auto* s = reinterpret_cast<int16_t*>(h.lpData);
    if (m_silenceBlocks > 0) {
        --m_silenceBlocks;
        std::memset(s, 0, static_cast<size_t>(n));
    }
    // Line-locked mode evens the clocks one frame per block. A negative m_stretch drops the
    // block's last frame, and a positive one adds a frame through StretchByOneFrame. Each block
    // moves the count one step toward 0.
    if (m_buffering == CAPTURE_LINE_LOCKED && n > 0) {
        if (m_stretch < 0) {
            ++m_stretch;
            n -= deviceFrame;
            ++m_droppedFrames;
        } else if (m_stretch > 0) {
            --m_stretch;
            n = StretchByOneFrame(s, n, m_deviceChannels);
            ++m_insertedFrames;
        }
    }
    std::memcpy(m_pending.get() + m_pendingFill, s, static_cast<size_t>(n));
    m_pendingFill += n;
    Pump();
}

void CWaveInDevice::Pump() {
    const int deviceFrame = 2 * m_deviceChannels;
    for (;;) {
        // The converted buffer empties into the FIFO first; conversion resumes only once it is
        // empty, so converted output is never overwritten.
        MoveConvertedToFifo();
        if (m_convertedFill > 0 || m_pendingFill < deviceFrame) return;
        int consumed = 0;
        const int out = std::max(m_converter.Convert(reinterpret_cast<const int16_t*>(m_pending.get()), m_pendingFill,
                                                     &consumed, reinterpret_cast<int16_t*>(m_converted.get()),
                                                     m_convertedCapacity),
                                 0);
        DropFront(m_pending.get(), m_pendingFill, consumed);
        m_convertedFill = out;
        // The converter could neither take nor give anything, so looping again would only spin.
        if (out == 0 && consumed == 0) return;
    }
}

void CWaveInDevice::MoveConvertedToFifo() {
    // MoveFront is given m_fifoTarget as its limit; when nothing moved, the stretch state is left
    // as it is.
    if (MoveFront(m_converted.get(), m_convertedFill, m_fifo.get(), m_fifoFill, m_fifoTarget) == 0) return;
    // Above the high mark, a pending insertion is cancelled; otherwise the next deviceBlockBytes /
    // 2 blocks each lose a frame (5996 bytes gives -2998).
    if (m_buffering == CAPTURE_LINE_LOCKED && m_fifoFill > m_fifoHighMark)
        m_stretch = m_stretch > 0 ? 0 : -(m_deviceBlockBytes / 2);
}

int CWaveInDevice::Read(int16_t* dst, int bytes) {
    if (dst == nullptr || bytes <= 0) return 0;
    Service();
    const int frame = 2 * m_engineChannels;
    bytes -= bytes % frame;
    // Start-up silence comes through the FIFO only (its target of zeros, then
    // the zeroed first blocks), at the device's pace: silence made up for an
    // empty FIFO would go out as fast as the worker asks for it.
    if (m_fifoFill == 0) return 0;
    const int n = std::min(bytes, m_fifoFill);
    const auto* src = reinterpret_cast<const int16_t*>(m_fifo.get());
    if (m_gainOn.load(std::memory_order_relaxed)) {
        const double g = m_gainFactor.load(std::memory_order_relaxed);
        // The gain scales each sample, truncating toward zero and clamping to the 16-bit range.
        for (int i = 0; i < n / 2; ++i)
            dst[i] = static_cast<int16_t>(std::clamp(std::trunc(src[i] * g), -32768.0, 32767.0));
    } else {
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
    DropFront(m_fifo.get(), m_fifoFill, n);
    return n;
}

void CWaveInDevice::GetLevels(int* left, int* right) const {
    if (left) *left = m_levelLeft.load(std::memory_order_relaxed);
    if (right) *right = m_levelRight.load(std::memory_order_relaxed);
}

int CWaveInDevice::RequestStretch() {
    // Outside line-locked mode, the mode value itself is returned and nothing changes; during
    // start-up silence, the count of blocks left is returned.
    if (m_buffering != CAPTURE_LINE_LOCKED) return m_buffering;
    if (m_silenceBlocks > 0) return m_silenceBlocks;
    // A pending drop is cancelled and its old negative count returned; otherwise the next
    // deviceBlockBytes / 2 blocks each gain a frame.
    if (m_stretch < 0) {
        const int old = m_stretch;
        m_stretch = 0;
        return old;
    }
    m_stretch = m_deviceBlockBytes / 2;
    return m_stretch;
}

const char* CWaveInDevice::GetErrorText() {
    m_errorText = WaveOpenErrorText(false, m_lastResult, m_translator);
    // Returns null when the last result was no error, whose text is empty.
    return m_errorText.empty() ? nullptr : m_errorText.c_str();
}
