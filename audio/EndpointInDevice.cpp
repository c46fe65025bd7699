/*
 * Captures from an endpoint client into a FIFO of codec-format samples. Service starts the client
 * with the FIFO already filled with silence up to its target. After that it loops: device bytes
 * are read into m_read, converted into m_converted, and moved into m_fifo, never above the target.
 * Read drains the FIFO, applies gain and records the lowest level it leaves behind. In line-locked
 * buffering, MoveConvertedToFifo judges that lowest level and schedules single-frame drops, and
 * RequestStretch schedules insertions; Arrived carries out one of either per read.
 */
#include "audio/EndpointInDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/ByteRuns.h"
#include "audio/WaveOutDevice.h"
#include "common/Codes.h"

int CEndpointInDevice::Allocate(int blockMs, int openCount) {
    m_blockMs = std::max(2, blockMs);
    // At least 75 ms of blocks is asked for: with 3 ms blocks, that is 25.
    m_openCount = std::max(openCount, 75 / m_blockMs);
    // Buffers are made once and kept across calls; the read buffer's four extra bytes hold the one
    // stereo frame that an insertion adds.
    if (!m_read) m_read.reset(new (std::nothrow) uint8_t[kReadBytes + 4]());
    if (!m_fifo) m_fifo.reset(new (std::nothrow) uint8_t[kFifoBytes]());
    if (!m_converted) m_converted.reset(new (std::nothrow) uint8_t[kConvertedBytes]());
    Resize();
    return m_read && m_fifo && m_converted ? 1 : 0;
}

void CEndpointInDevice::SelectEndpoint(int index) {
    m_stream.SelectEndpoint(index);
    if (m_stream.Client()) Open();
}

void CEndpointInDevice::SetFormat(int deviceRate, int codecRate, int deviceMode) {
    m_deviceRate = deviceRate;
    m_codecRate = codecRate;
    // Mono mixed down is captured in stereo.
    const bool twoChannels = IsTwoChannelMode(deviceMode);
    m_deviceChannels = (deviceMode == DEVICEMODE_MONO_MIX || twoChannels) ? 2 : 1;
    m_codecChannels = twoChannels ? 2 : 1;
    Resize();
}

void CEndpointInDevice::Resize() {
    // Bytes per block are channels x rate x ms x 2 / 1000, written here as / 500. Stereo 48000 Hz
    // at 3 ms gives 576, which is then capped at 8192 and cut to whole frames.
    const int64_t d = int64_t{m_deviceChannels} * std::max(m_deviceRate, 0) * m_blockMs / 500;
    m_deviceBlockBytes = static_cast<int>(std::min<int64_t>(d, 8192));
    m_deviceBlockBytes -= m_deviceBlockBytes % (2 * m_deviceChannels);
    const int64_t c = int64_t{m_codecChannels} * std::max(m_codecRate, 0) * m_blockMs / 500;
    m_codecBlockBytes = static_cast<int>(std::min<int64_t>(c, kFifoBytes));
    m_codecBlockBytes -= m_codecBlockBytes % (2 * m_codecChannels);
    // Mono 48000 Hz at 3 ms gives a codec block of 288, base 288, a high mark one frame above at
    // 290, and a target of 288 + 4 + 864 = 1156 bytes.
    const int base = std::min(m_codecChannels * 2304, m_codecBlockBytes);
    m_highMark = base + 2 * m_codecChannels;
    m_target = std::min(base + 4 * m_codecChannels + 3 * m_codecBlockBytes, kFifoBytes);
    m_target -= m_target % (2 * m_codecChannels);
}

int CEndpointInDevice::Open() {
    m_stream.End();
    if (!m_read || !m_fifo || !m_converted) return 0;
    // The converter always reads 48000 Hz from the device, whatever m_deviceRate holds.
    if (m_codecBlockBytes <= 0 ||
        !m_converter.Init(48000, m_deviceChannels, m_codecRate, m_codecChannels, 96)) {
        m_stream.SetErrorText("The audio format is not supported.");
        return 0;
    }
    if (!m_stream.Create() || !m_stream.Open(m_blockMs, m_openCount, m_deviceChannels)) return 0;
    const int settled = m_stream.SettledBlockMs(m_blockMs);
    // The stream may settle on another block time, so the sizes and marks are worked out again for
    // it.
    if (settled != m_blockMs) {
        m_blockMs = settled;
        Resize();
    }
    m_silenceBlocks = 10;
    m_started = m_stretch = m_fill = m_pending = m_convertedFill = 0;
    m_framesSinceJudged = m_lowestFill = 0;
    m_levelLeft = m_levelRight = m_levelReset = 0;
    return 1;
}

void CEndpointInDevice::Close() {
    m_stream.End();
    m_started = m_silenceBlocks = m_fill = m_stretch = m_pending = m_convertedFill = 0;
    m_levelLeft = m_levelRight = 0;
}

void CEndpointInDevice::Service() {
    if (!m_stream.Client()) return;
    if (!m_started) {
        // Capture starts with silence at once: the FIFO begins at its target.
        std::memset(m_fifo.get(), 0, static_cast<size_t>(m_target));
        m_fill = m_lowestFill = m_target;
        m_silenceBlocks = 10;
        // On failure m_started stays 0, so the next Service refills the FIFO and tries again.
        if (m_stream.Client()->Start()) {
            m_started = 1;
        } else {
            m_stream.TakeError();
        }
        return;
    }
    // Only what the FIFO can take leaves the client: the rest waits there
    // (a source may hand over seconds at once) and is played later. What the
    // converter has not taken yet, or made beyond the FIFO's room, is kept
    // for the next pass: no sample is lost whatever the piece length.
    for (;;) {
        MoveConvertedToFifo();
        // Converted bytes left over mean the FIFO is at its target, so more read data would have
        // nowhere to go.
        if (m_convertedFill > 0) return;
        if (!TakeFromClient()) return;
        if (!ConvertPending()) return;
    }
}

void CEndpointInDevice::MoveConvertedToFifo() {
    if (MoveFront(m_converted.get(), m_convertedFill, m_fifo.get(), m_fill, m_target) == 0) return;
    // A judgement is made only when something moved and m_deviceRate / 10 device frames have
    // arrived, which is 4800 at 48000 Hz.
    if (m_buffering != CAPTURE_LINE_LOCKED || m_framesSinceJudged < m_deviceRate / kJudgementsPerSecond) return;
    // The level right after a hand-over holds the whole piece, however long
    // the server makes it; the lowest level the reads left since the last
    // judgement grows only while the device's clock runs ahead of the
    // reader's. Frames are dropped while it stands above the mark, and no
    // longer once it is back.
    if (m_lowestFill > m_highMark)
        m_stretch = m_stretch > 0 ? 0 : -(m_deviceBlockBytes / 2);
    else if (m_stretch < 0)
        m_stretch = 0;
    m_framesSinceJudged = 0;
    // The next window starts from the level just after this hand-over.
    m_lowestFill = m_fill;
}

bool CEndpointInDevice::TakeFromClient() {
    const int frame = 2 * m_deviceChannels;
    const int space = kReadBytes - m_pending;
    const int want = space - space % frame;
    // With no room or nothing done, conversion still goes ahead if a whole frame is pending.
    if (want < frame || m_stream.Client()->GetBytesDone() <= 0) return m_pending >= frame;
    const int n = m_stream.Client()->GetData(m_read.get() + m_pending, want);
    if (n <= 0) {
        m_stream.TakeError();
        return false;
    }
    m_pending += Arrived(m_pending, n);
    return true;
}

int CEndpointInDevice::Arrived(int offset, int bytes) {
    const int frame = 2 * m_deviceChannels;
    auto* s = reinterpret_cast<int16_t*>(m_read.get() + offset);
    const int whole = bytes - bytes % frame;
    // Peaks restart on the first read after GetLevels.
    if (m_levelReset) m_levelLeft = m_levelRight = m_levelReset = 0;
    m_framesSinceJudged += whole / frame;
    for (int i = 0; i < whole / 2; i += m_deviceChannels) {
        m_levelLeft = std::max(m_levelLeft, std::abs(int(s[i])));
        m_levelRight = std::max(m_levelRight, std::abs(int(s[i + m_deviceChannels - 1])));
    }
    // A read that ends mid-frame is neither cut nor stretched.
    if (m_buffering != CAPTURE_LINE_LOCKED || whole != bytes) return bytes;
    if (m_stretch < 0 && bytes > frame) {
        ++m_stretch;
        // The dropped last frame is overwritten by the next read; m_stretch counts up toward 0,
        // one frame per read.
        return bytes - frame;
    }
    if (m_stretch > 0) {
        --m_stretch;
        return StretchByOneFrame(s, bytes, m_deviceChannels);  // the buffer has room for the frame
    }
    return bytes;
}

bool CEndpointInDevice::ConvertPending() {
    int consumed = 0;
    auto* src = reinterpret_cast<const int16_t*>(m_read.get());
    auto* dst = reinterpret_cast<int16_t*>(m_converted.get());
    const int out = std::max(m_converter.Convert(src, m_pending, &consumed, dst, kConvertedBytes), 0);
    // While silence blocks remain, each pass that makes progress is zeroed, and its output length
    // is unchanged.
    if (m_silenceBlocks > 0 && (out > 0 || consumed > 0)) {
        --m_silenceBlocks;
        std::memset(dst, 0, static_cast<size_t>(out));
    }
    DropFront(m_read.get(), m_pending, consumed);
    // Assigning rather than adding works because Service converts only once m_converted is empty.
    m_convertedFill = out;
    return out > 0 || consumed > 0;
}

int CEndpointInDevice::Read(int16_t* dst, int bytes) {
    if (dst == nullptr || bytes <= 0) return 0;
    Service();
    const int frame = 2 * m_codecChannels;
    const int n = std::min(bytes - bytes % frame, m_fill);
    if (n <= 0) return 0;
    const auto* src = reinterpret_cast<const int16_t*>(m_fifo.get());
    if (m_gainOn) {
        for (int i = 0; i < n / 2; ++i)
            dst[i] = static_cast<int16_t>(std::clamp(std::trunc(src[i] * m_gainFactor), -32768.0, 32767.0));
    } else {
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
    DropFront(m_fifo.get(), m_fill, n);
    // This lowest level since the last judgement is what MoveConvertedToFifo compares with the
    // high mark.
    m_lowestFill = std::min(m_lowestFill, m_fill);
    return n;
}

int CEndpointInDevice::RequestStretch() {
    // Outside line-locked mode the mode value itself is returned and nothing is scheduled.
    if (m_buffering != CAPTURE_LINE_LOCKED) return m_buffering;
    if (m_silenceBlocks > 0) return m_silenceBlocks;
    // A pending drop is cancelled rather than turned into insertions, and its remaining negative
    // count is returned.
    if (m_stretch < 0) {
        const int old = m_stretch;
        m_stretch = 0;
        return old;
    }
    // Otherwise half a device block's byte count of single-frame insertions is scheduled: 288 for
    // a 576-byte block.
    m_stretch = m_deviceBlockBytes / 2;
    return m_stretch;
}

void CEndpointInDevice::SetLevel(int x) {
    if (x == 0) {
        m_gainOn = 0;
        m_gainFactor = 1.0;
        return;
    }
    // exp2(0.1 x |x| x log2 e) equals e^(0.1 x |x|): x = 10 gives a gain of about 2.718, and x =
    // -10 gives about 0.368.
    const double f = std::exp2(0.1 * std::abs(x) * M_LOG2E);
    m_gainOn = 1;
    m_gainFactor = x > 0 ? f : 1.0 / f;
}

void CEndpointInDevice::GetLevels(int* left, int* right) {
    int l = m_levelLeft, r = m_levelRight;
    if (m_gainOn) {
        // Peaks are reported as they would be after gain, capped at 32768.
        l = static_cast<int>(std::min(l * m_gainFactor, 32768.0));
        r = static_cast<int>(std::min(r * m_gainFactor, 32768.0));
    }
    if (left) *left = l;
    if (right) *right = r;
    m_levelReset = 1;
}
