#include "audio/EndpointOutDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/WaveOutDevice.h"
#include "common/Codes.h"

namespace {
int16_t Clamp16(double v) { return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0)); }
}  // namespace

int CEndpointOutDevice::Allocate(int blockMs) {
    m_blockMs = std::max(2, blockMs);
    if (!m_convert) m_convert.reset(new (std::nothrow) uint8_t[kConvertBytes]());
    if (!m_followed) m_followed.reset(new (std::nothrow) uint8_t[kFollowedBytes]());
    if (!m_pad) m_pad.reset(new (std::nothrow) uint8_t[kConvertBytes]());
    if (!m_monitor) m_monitor.reset(new (std::nothrow) uint8_t[kMonitorBytes]());
    Resize();
    return m_convert && m_monitor && m_followed && m_pad ? 1 : 0;
}

void CEndpointOutDevice::SelectEndpoint(int index) {
    m_stream.SelectEndpoint(index);
    if (m_stream.Client()) Open();
}

void CEndpointOutDevice::SetFormat(int type, int deviceRate, int codecRate, int deviceMode) {
    m_type = type;
    m_deviceRate = deviceRate;
    m_codecRate = codecRate;
    m_codecChannels = IsTwoChannelMode(deviceMode) ? 2 : 1;
    Resize();
}

void CEndpointOutDevice::Resize() {
    m_blockBytes = std::min(m_blockMs * 48000 * 2 * 2 / 1000, 8192);
    if (m_buffering == PLAYBACK_VERY_LOW_DELAY) {
        m_lowMark = 3 * m_blockBytes;
        m_highMark = kDeviceChannels * 4608 + 3 * m_blockBytes;
    } else {
        m_highMark = 43 * m_blockBytes;
        m_lowMark = m_highMark - kDeviceChannels * 6912;
    }
}

int CEndpointOutDevice::Open() {
    // Ending an open client also closes it: Release closes what is open.
    m_stream.End();
    m_opened = m_clientStarted = 0;
    if (!m_convert || !m_monitor || !m_followed || !m_pad) return 0;
    if (!m_playConverter.Init(m_codecRate, m_codecChannels, 48000, kDeviceChannels, 96)) {
        m_stream.SetErrorText("The audio format is not supported.");
        return 0;
    }
    if (!m_stream.Create()) return 0;
    if (!m_stream.Open(m_blockMs, kOpenBlocks, kDeviceChannels)) return 0;
    const int settled = m_stream.SettledBlockMs(m_blockMs);
    if (settled != m_blockMs) {
        m_blockMs = settled;
        Resize();
    }
    StartSilence();
    m_opened = 1;
    m_paused = m_muted = m_monitorPrimed = m_monitorFill = m_monitorConverting = 0;
    m_drift = 0;
    m_levelLeft = m_levelRight = m_levelReset = 0;
    m_inserted = m_dropped = m_startTrimmed = 0;
    m_largestWrite = 0;
    m_follower.Restart(FollowsClock());
    return 1;
}

void CEndpointOutDevice::Close() {
    m_stream.End();
    m_opened = m_clientStarted = m_paused = m_muted = m_startupSilence = 0;
    m_buffering = PLAYBACK_NOT_SET;
    m_levelLeft = m_levelRight = 0;
}

void CEndpointOutDevice::Service() {
    if (!m_opened) return;
    if (!m_clientStarted) {
        if (!ReadyToStart()) return;
        if (m_stream.Client()->Start()) {
            m_clientStarted = 1;
            m_follower.Restart(FollowsClock());
        } else {
            m_stream.TakeError();
        }
        return;
    }
    if (m_buffering == PLAYBACK_CALL_STEERED || m_buffering == PLAYBACK_LOCAL_CLIP || m_drift != 0) return;
    // The follower holds the level while it can; the marks are for clocks
    // further apart than it bends.
    if (!m_follower.Saturated()) return;
    const int buffered = QueuedBytes();
    if (buffered < m_lowMark) {
        m_drift = m_blockBytes / 2;
    } else if (buffered > m_highMark) {
        m_drift = -(m_blockBytes / 4);
    }
}

// The queue's own modes hold its level by the endpoint's clock; the
// call-steered mode is steered from outside and a local clip is not steered.
bool CEndpointOutDevice::FollowsClock() const {
    return m_buffering == PLAYBACK_VERY_LOW_DELAY || m_buffering == PLAYBACK_LOW_DELAY;
}

// The level the start leaves at most, in frames (what piled up above it is
// left out while the startup silence plays): midway between the marks, so
// that the swing of whole frames and server periods either way stays clear
// of both, and above the low mark by two of the largest writes at least, as
// the level is taken after a write and the server pulls as much again
// before the next.
int CEndpointOutDevice::TargetCeiling() const {
    return std::max(m_lowMark + 2 * m_largestWrite, (m_lowMark + m_highMark) / 2) / 4;
}

// The queue once the stream runs: what the server's own buffer lacks counts
// below an empty queue. (Before the start the server's buffer is still
// filling, and lacks nothing the queue could give.)
int CEndpointOutDevice::QueuedBytes() const {
    return m_stream.Client()->GetBytesBuffered() - m_stream.Client()->GetBytesOwed();
}

bool CEndpointOutDevice::ReadyToStart() const {
    if (m_buffering == PLAYBACK_VERY_LOW_DELAY) return m_stream.Client()->GetBytesBuffered() > m_lowMark;
    if (m_buffering != PLAYBACK_LOW_DELAY) return m_stream.Client()->GetBytesFree() < 3 * m_blockBytes;
    // A write and a block below the high mark: the level the queue then keeps,
    // give or take a write and a block, stays between the marks, where no
    // frame is dropped or added.
    const int write = std::max(m_largestWrite, kDeviceChannels * 2304);
    return m_stream.Client()->GetBytesBuffered() >= std::max(m_highMark - write - m_blockBytes, m_lowMark + m_blockBytes);
}

int CEndpointOutDevice::Write(const int16_t* pcm, int bytes) {
    if (!m_opened || pcm == nullptr || bytes <= 0) return 0;
    Service();
    const int free = m_stream.Client()->GetBytesFree();
    if (free < 2 * m_blockBytes) return 0;
    auto* block = reinterpret_cast<int16_t*>(m_convert.get());
    int consumed = 0;
    // Room for what the follower adds at its highest ratio.
    const int room = CPlaybackClockFollower::BytesInFor(free, 8192);
    int n = m_playConverter.Convert(pcm, bytes, &consumed, block, room);
    if (n <= 0) return consumed;
    m_largestWrite = std::max(m_largestWrite, n);
    // What waits in front of the device counts as queued: a queue kept full
    // holds its backlog there.
    const int waiting = (bytes - consumed) / (2 * m_codecChannels);
    const int level = QueuedBytes() / 4 + static_cast<int>(int64_t{waiting} * 48000 / m_codecRate);
    const int above = level + n / 4 - TargetCeiling();
    // A server may start a stream and then take nothing for a while (beside
    // a client of long latency, PulseAudio waits out its own period): what is
    // queued meanwhile is silence beyond the start's own, so the start's
    // count and its cut wait for the first take, and what piled up can still
    // be left out down to the follower's level.
    const bool awaitingFirstTake = m_clientStarted && m_stream.Turns() == 0;
    const bool shaping = m_buffering != PLAYBACK_LOCAL_CLIP && m_startupSilence > 0 && m_clientStarted &&
                         !awaitingFirstTake && !m_paused && m_follower.Following();
    // A server that keeps a buffer of its own takes what it has room for at
    // once: a start that leaves less than the low mark in the queue before a
    // write would play on with nothing in hand. While the start is silent
    // anyway, silence ahead of the block tops the queue up to the mark.
    int padded = 0;
    if (shaping && level < m_lowMark / 4) {
        const int frames = std::min({m_lowMark / 4 - level, (CPlaybackClockFollower::BytesInFor(free, free) - n) / 4,
                                     kConvertBytes / 4 - 1});
        if (frames > 0) {
            std::memset(m_pad.get(), 0, 4 * static_cast<size_t>(frames));
            padded = Submit(reinterpret_cast<int16_t*>(m_pad.get()), 4 * frames);
        }
    }
    if (shaping && above > 0 && m_startTrimmed < kMostStartTrimmed) {
        // What piled up above the follower's level while the call and the
        // device came up goes while the start is silent anyway: from the
        // front of the block, which the silence covers, and counted as
        // silence, so that the start leaves out no more than it silences.
        const int trimmed = std::min({above, n / 4, m_startupSilence / 4});
        m_startTrimmed += trimmed;
        m_startupSilence -= 4 * trimmed;
        n -= 4 * trimmed;
        if (n <= 0) return consumed;
        std::memmove(block, block + 2 * trimmed, static_cast<size_t>(n));
    }
    if (m_buffering != PLAYBACK_LOCAL_CLIP && (m_muted || m_startupSilence > 0)) {
        const int silent = m_muted ? n : std::min(n, m_startupSilence);
        std::memset(block, 0, static_cast<size_t>(silent));
        if (!awaitingFirstTake) m_startupSilence -= std::min(n, m_startupSilence);
    }
    const int submitted = padded + Submit(block, n);
    if (m_clientStarted && !m_paused) m_follower.NoteLevel(submitted, level + submitted);
    return consumed;
}

int CEndpointOutDevice::Submit(int16_t* block, int bytes) {
    if (m_levelReset) m_levelLeft = m_levelRight = m_levelReset = 0;
    for (int i = 0; i + 1 < bytes / 2; i += 2) {
        m_levelLeft = std::max(m_levelLeft, std::abs(int(block[i])));
        m_levelRight = std::max(m_levelRight, std::abs(int(block[i + 1])));
    }
    if (m_monitorPrimed) {
        auto* monitor = reinterpret_cast<int16_t*>(m_monitor.get());
        const int n = std::min(m_monitorFill, bytes) & ~1;
        for (int i = 0; i < n / 2; ++i) block[i] = Clamp16(static_cast<double>(block[i]) + monitor[i]);
        std::memmove(m_monitor.get(), m_monitor.get() + n, static_cast<size_t>(m_monitorFill - n));
        m_monitorFill -= n;
        if (m_monitorFill <= 0) m_monitorPrimed = 0;
    }
    if (m_drift < 0 && bytes > 4) {
        ++m_drift;
        bytes -= 4;
        ++m_dropped;
    } else if (m_drift > 0) {
        --m_drift;
        bytes = StretchByOneFrame(block, bytes, kDeviceChannels);  // the buffer has room for the frame
        ++m_inserted;
    }
    auto* out = reinterpret_cast<int16_t*>(m_followed.get());
    const int frames = m_follower.Process(block, bytes / 4, out, kFollowedBytes / 4);
    bytes = 4 * frames;
    if (m_gainOn)
        for (int i = 0; i < bytes / 2; ++i) out[i] = Clamp16(out[i] / m_gainFactor);
    if (bytes > 0 && m_stream.Client()->AddData(out, bytes) <= 0) m_stream.TakeError();
    return frames;
}

void CEndpointOutDevice::SetBufferingMode(int playbackBuffering, int adjust) {
    if (playbackBuffering != m_buffering || !m_clientStarted) {
        m_buffering = playbackBuffering;
        Resize();
        m_follower.Restart(FollowsClock());
    }
    if (m_buffering == PLAYBACK_CALL_STEERED && !m_paused && adjust != 0 && m_drift == 0)
        m_drift = adjust > 0 ? m_blockBytes : -m_blockBytes;
}

void CEndpointOutDevice::SetOutputMute(int flag) {
    if (m_muted && !flag) {
        StartSilence();
        m_startTrimmed = 0;
    }
    m_muted = flag;
}

int CEndpointOutDevice::Pause() {
    if (!m_stream.Client()) return 0;
    if (!m_paused) m_stream.Client()->Stop();
    m_paused = 1;
    m_follower.Restart(FollowsClock());
    return 1;
}

int CEndpointOutDevice::Resume() {
    if (!m_stream.Client()) return 0;
    if (m_paused && !m_stream.Client()->Start()) m_stream.TakeError();
    m_paused = 0;
    return 1;
}

void CEndpointOutDevice::SetLevel(int x) {
    m_gainOn = x < 0;
    m_gainFactor = x < 0 ? std::exp2(0.1 * std::abs(x) * M_LOG2E) : 1.0;
}

int CEndpointOutDevice::SetMonitorFormat(int rate, int deviceMode) {
    if (!m_stream.Client()) return 0;
    const int channels = deviceMode == DEVICEMODE_MONO ? 1 : 2;
    m_monitorConverting = 0;
    if (rate != 48000 || channels != kDeviceChannels) {
        if (!m_monitorConverter.Init(rate, channels, 48000, kDeviceChannels, 96)) return 0;
        m_monitorConverting = 1;
    }
    return 1;
}

int CEndpointOutDevice::WriteMonitor(const int16_t* pcm, int bytes) {
    if (!m_clientStarted || !m_monitor || pcm == nullptr || bytes <= 0) return 0;
    const int room = kMonitorBytes - m_monitorFill;
    auto* dst = reinterpret_cast<int16_t*>(m_monitor.get() + m_monitorFill);
    int consumed = 0, n = 0;
    if (m_monitorConverting) {
        n = m_monitorConverter.Convert(pcm, bytes, &consumed, dst, room);
    } else {
        n = consumed = std::min(bytes, room) & ~3;
        std::memcpy(dst, pcm, static_cast<size_t>(n));
    }
    m_monitorFill += n;
    if (m_monitorFill > 3 * m_blockBytes) m_monitorPrimed = 1;
    return consumed;
}

void CEndpointOutDevice::GetLevels(int* left, int* right) {
    if (m_paused) return;
    if (left) *left = m_levelLeft;
    if (right) *right = m_levelRight;
    m_levelReset = 1;
}
