#pragma once
// Capture through an audio endpoint at 48000 Hz (stereo for modes 11 and
// 20 to 22, else mono), converted to the codec's format into a FIFO that
// starts full of silence; in ISDN mode (0) single frames are dropped or
// inserted to hold the FIFO near its mark (judged on the lowest level the
// reads leave, so that a server's long pieces are no drift).
//
// Threads: every method on the engine's worker (or the thread that owns the
// engine before the worker starts). No thread and no lock of its own.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/EndpointStream.h"
#include "audio/SampleRateConverter.h"
#include "common/Codes.h"

class CEndpointInDevice {
public:
    static constexpr int kReadBytes = 8192;
    static constexpr int kFifoBytes = 32768;
    static constexpr int kConvertedBytes = 8192;  // whole converter chunks

    CEndpointInDevice() = default;
    ~CEndpointInDevice() { Close(); }
    CEndpointInDevice(const CEndpointInDevice&) = delete;
    CEndpointInDevice& operator=(const CEndpointInDevice&) = delete;

    int Allocate(int blockMs, int openCount);
    void SelectEndpoint(int index);
    void SetFormat(int deviceRate, int codecRate, int deviceMode);
    int Open();
    void Close();
    void Service();
    int Read(int16_t* dst, int bytes);
    int RequestStretch();
    void SetLevel(int x);
    void GetLevels(int* left, int* right);
    void SetBufferingMode(int captureBuffering) { m_buffering = captureBuffering; }
    void FlushCapture() { m_fill = 0; }
    // Open on an endpoint that went away (or whose server did).
    bool IsLost() const { return m_stream.IsLost(); }
    uint64_t GetTurns() const { return m_stream.Turns(); }
    bool AwaitsTurns() const { return m_stream.AwaitsTurns(); }
    const std::string& GetDeviceName() const { return m_stream.Name(); }
    std::string GetErrorText() const { return "Input device error: " + m_stream.ErrorText(); }

    // Inspection for the engine and tests.
    bool IsOpen() const { return m_stream.Client() != nullptr; }
    int GetBlockMs() const { return m_blockMs; }
    int GetOpenCount() const { return m_openCount; }
    int GetDeviceBlockBytes() const { return m_deviceBlockBytes; }
    int GetCodecBlockBytes() const { return m_codecBlockBytes; }
    int GetFill() const { return m_fill; }
    int GetTarget() const { return m_target; }
    int GetHighMark() const { return m_highMark; }
    int GetSilenceBlocks() const { return m_silenceBlocks; }

private:
    void Resize();
    void MoveConvertedToFifo();
    bool TakeFromClient();              // false: nothing to convert
    int Arrived(int offset, int bytes);  // levels and stretch; the bytes kept
    bool ConvertPending();              // false: the converter took nothing

    CEndpointStream m_stream{CEndpointStream::kCapture};
    int m_started = 0;
    int m_silenceBlocks = 0;
    int m_codecRate = 48000;
    int m_codecChannels = 1;
    int m_deviceRate = 48000;
    int m_deviceChannels = 1;
    int m_blockMs = 3;
    int m_openCount = 15;
    int m_deviceBlockBytes = 0;
    int m_codecBlockBytes = 0;
    int m_buffering = CAPTURE_NETWORK;
    static constexpr int kJudgementsPerSecond = 10;
    int m_stretch = 0;
    int m_framesSinceJudged = 0;  // device frames arrived since the level was last judged
    int m_lowestFill = 0;         // the FIFO's lowest level since then
    int m_levelLeft = 0, m_levelRight = 0, m_levelReset = 0;
    int m_gainOn = 0;
    double m_gainFactor = 1.0;
    std::unique_ptr<uint8_t[]> m_read;  // kReadBytes plus room for one inserted frame
    int m_pending = 0;                  // device bytes read and not yet converted
    std::unique_ptr<uint8_t[]> m_converted;
    int m_convertedFill = 0;            // converted bytes waiting for FIFO room
    std::unique_ptr<uint8_t[]> m_fifo;
    int m_fill = 0;
    int m_target = 0;
    int m_highMark = 0;
    CSampleRateConverter m_converter;
};
