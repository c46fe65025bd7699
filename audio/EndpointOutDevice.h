#pragma once
// Playback through an audio endpoint: always 48000 Hz stereo at the
// endpoint, converted from the codec's format; startup silence, level and
// the clip monitor, as the WAVE output does, over a stream client that
// queues whole blocks. In very low and low delay the queue's level follows
// the endpoint's clock (CPlaybackClockFollower): while the clocks agree
// nothing is cut or repeated. The marks gain or lose single frames only for
// clocks further apart than the follower bends, and in the call-steered mode
// when the call engine asks.
//
// Threads: every method on the engine's worker (or the thread that owns the
// engine before the worker starts). No thread and no lock of its own.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/EndpointStream.h"
#include "audio/PlaybackClockFollower.h"
#include "audio/SampleRateConverter.h"
#include "common/Codes.h"

class CEndpointOutDevice {
public:
    static constexpr int kConvertBytes = 8196;  // an 8192-byte block plus one inserted frame
    static constexpr int kMonitorBytes = 61440;
    static constexpr int kOpenBlocks = 50;  // the client's queue, in blocks
    // Silent blocks after open and after unmuting: counted in blocks of
    // audio, not in writes, which carry whole codec frames of 24 ms or more.
    static constexpr int kStartupSilenceBlocks = 50;
    static constexpr int64_t kMostStartTrimmed = 5 * 48000;  // a start leaves out no more than 5 s
    static constexpr int kFollowedBytes = 4 * CPlaybackClockFollower::MostFramesOut(kConvertBytes / 4);

    CEndpointOutDevice() = default;
    ~CEndpointOutDevice() { Close(); }
    CEndpointOutDevice(const CEndpointOutDevice&) = delete;
    CEndpointOutDevice& operator=(const CEndpointOutDevice&) = delete;

    int Allocate(int blockMs);
    void SelectEndpoint(int index);
    void SetFormat(int type, int deviceRate, int codecRate, int deviceMode);
    int Open();
    void Close();
    int Write(const int16_t* pcm, int bytes);
    void Service();
    void SetBufferingMode(int playbackBuffering, int adjust);
    void SetOutputMute(int flag);
    int Pause();
    int Resume();
    void SetLevel(int x);
    int SetMonitorFormat(int rate, int deviceMode);
    int WriteMonitor(const int16_t* pcm, int bytes);
    void GetLevels(int* left, int* right);
    // Open on an endpoint that went away (or whose server did).
    bool IsLost() const { return m_stream.IsLost(); }
    uint64_t GetTurns() const { return m_stream.Turns(); }
    bool AwaitsTurns() const { return m_stream.AwaitsTurns(); }
    const std::string& GetDeviceName() const { return m_stream.Name(); }
    std::string GetErrorText() const { return "Output device error: " + m_stream.ErrorText(); }

    // Inspection for the engine and tests.
    bool IsOpen() const { return m_opened != 0; }
    bool IsStarted() const { return m_clientStarted != 0; }
    int GetBlockMs() const { return m_blockMs; }
    int GetBlockBytes() const { return m_blockBytes; }
    int GetLowMark() const { return m_lowMark; }
    int GetHighMark() const { return m_highMark; }
    int GetDrift() const { return m_drift; }
    // Bytes (at the endpoint) still to be silenced.
    int GetStartupSilence() const { return m_startupSilence; }
    int GetBuffered() const { return m_stream.Client() ? m_stream.Client()->GetBytesBuffered() : 0; }
    int64_t GetInsertedFrames() const { return m_inserted; }
    int64_t GetDroppedFrames() const { return m_dropped; }
    int64_t GetStartTrimmedFrames() const { return m_startTrimmed; }
    const CPlaybackClockFollower& GetClockFollower() const { return m_follower; }

private:
    void Resize();
    bool ReadyToStart() const;
    int QueuedBytes() const;
    void StartSilence() { m_startupSilence = kStartupSilenceBlocks * m_blockBytes; }
    int Submit(int16_t* block, int bytes);  // the frames the client got
    bool FollowsClock() const;
    int TargetCeiling() const;

    CEndpointStream m_stream{CEndpointStream::kPlayback};
    int m_opened = 0;
    int m_clientStarted = 0;
    int m_paused = 0;
    int m_muted = 0;
    int m_startupSilence = 0;
    int m_type = 1;
    int m_codecRate = 48000;
    int m_codecChannels = 2;
    int m_deviceRate = 48000;
    static constexpr int kDeviceChannels = 2;
    int m_blockMs = 3;
    int m_blockBytes = 0;
    int m_lowMark = 0;
    int m_highMark = 0;
    int m_buffering = PLAYBACK_LOW_DELAY;
    int m_drift = 0;
    int m_levelLeft = 0, m_levelRight = 0, m_levelReset = 0;
    int m_gainOn = 0;
    double m_gainFactor = 1.0;
    std::unique_ptr<uint8_t[]> m_convert;
    std::unique_ptr<uint8_t[]> m_monitor;
    int m_monitorFill = 0;
    int m_monitorPrimed = 0;
    int m_monitorConverting = 0;
    CSampleRateConverter m_playConverter;
    CSampleRateConverter m_monitorConverter;
    int64_t m_inserted = 0, m_dropped = 0;
    int m_largestWrite = 0;  // bytes one Write added to the queue, at most, since open
    std::unique_ptr<uint8_t[]> m_followed;  // a block as the follower played it
    std::unique_ptr<uint8_t[]> m_pad;       // silence that tops the queue up at the start
    CPlaybackClockFollower m_follower;
    int64_t m_startTrimmed = 0;  // silent frames the start left out, down to the follower's level
};
