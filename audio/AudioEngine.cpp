/*
 * Moves audio between the link and one device family picked by the settings (wave, endpoint or
 * ASIO), through linear FIFOs carved out of one global buffer that Init allocates; the sides open
 * only once it exists. On the send side, ReadCapture pulls device samples into the capture FIFO (a
 * clip may be mixed in), EncodeCapture turns whole encode units into frames in the send FIFO, and
 * GetSendData hands them out. On the receive side, PutReceiveData queues link bytes,
 * DecodeReceived or DecodeReceivedFrames fill the playback FIFO, and ProcessPlayback pays owed
 * silence and writes to the device. Every device call branches on m_deviceKind, and table rows
 * sharing a create function share one codec object.
 */
#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "audio/DeviceLoss.h"
#include "audio/EndpointEnum.h"
#include "audio/WaveDeviceInfo.h"
#include "codecs/MpegL2Codec.h"
#include "common/GlobalBuffer.h"
#include "common/MpegHeader.h"
#include "common/SharedState.h"

namespace {

// Indices for Fifo(); kClip is scratch that MixClipIntoCapture reads clip audio into, and it has
// no fill of its own.
enum FifoIndex { kSend = 0, kReceive = 1, kCapture = 2, kPlayback = 3, kClip = 4 };

// The row index of a coding type in the coding table; -1 for none.
int CodecSlot(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    // The row index is the pointer distance from the table's first element, so FindCoding must
    // return a pointer into CodingTable()'s own storage.
    return row ? static_cast<int>(row - CodingTable().data()) : -1;
}

// Takes n bytes from the front of a linear FIFO; the rest moves down.
void TakeFront(uint8_t* fifo, int* fill, int n) {
    // A request beyond the fill is cut down to it. Example: fill 10, n 4 moves bytes 4 to 9 down
    // to 0 to 5 and leaves fill 6; n of zero or less changes nothing.
    n = std::min(n, *fill);
    if (n <= 0) return;
    // memmove, not memcpy, because the source and destination ranges overlap.
    std::memmove(fifo, fifo + n, static_cast<size_t>(*fill - n));
    *fill -= n;
}

// Meter values are held to 0..32768; GetLevels may add clip and microphone levels, which can pass
// the top.
int ClampLevel(int v) { return std::clamp(v, 0, 32768); }

}  // namespace

// m_fifoArea comes from AllocGlobalBuffer, so its deleter hands it back to FreeGlobalBuffer rather
// than using delete[].
void CAudioEngine::FreeGlobal::operator()(uint8_t* p) const { FreeGlobalBuffer(p); }

CAudioEngine::CAudioEngine() { CreateCodecs(); }

// Rows without a create function get no object. Any other row first looks back for an earlier row
// with the same create function and shares its object; only a row that finds none creates one and
// records it in m_ownedCodecs. Example: rows 2 and 5 share a create function, so m_codecs[5] is
// row 2's object and m_ownedCodecs[5] stays null, and DestroyCodecs destroys that object once.
void CAudioEngine::CreateCodecs() {
    const std::span<const CodingDescriptor> rows = CodingTable();
    static_assert(kMaxCodings >= 9);
    for (size_t i = 0; i < rows.size() && i < kMaxCodings; ++i) {
        if (!rows[i].codec.create) continue;
        for (size_t j = 0; j < i && !m_codecs[i]; ++j) {
            if (rows[j].codec.create == rows[i].codec.create) m_codecs[i] = m_codecs[j];
        }
        if (!m_codecs[i]) m_codecs[i] = m_ownedCodecs[i] = rows[i].codec.create();
    }
}

// Only objects in m_ownedCodecs are destroyed, each with its own row's destroy function; shared
// slots and objects installed by SetCodecObject are only cleared.
void CAudioEngine::DestroyCodecs() {
    const std::span<const CodingDescriptor> rows = CodingTable();
    for (size_t i = 0; i < rows.size() && i < kMaxCodings; ++i) {
        if (m_ownedCodecs[i]) rows[i].codec.destroy(m_ownedCodecs[i]);
        m_ownedCodecs[i] = m_codecs[i] = nullptr;
    }
}

// Delegates first, so the codecs exist before the settings object is replaced.
CAudioEngine::CAudioEngine(std::string settingsPath) : CAudioEngine() {
    m_settings = CSettings(std::move(settingsPath));
}

CAudioEngine::~CAudioEngine() {
    // The sides are closed only when Init got as far as the FIFOs; the devices are closed either
    // way, ASIO only when it is the kind in use.
    if (m_fifoArea) {
        CloseDecoderSide();
        CloseEncoderSide();
    }
    m_waveOut.Close();
    m_waveIn.Close();
    m_endpointOut.Close();
    m_endpointIn.Close();
    if (m_deviceKind == INTERFACE_ASIO) m_asio.Close();
    DestroyCodecs();
}

void CAudioEngine::FormatRefused(bool output) {
    // Both directions report a refused format the same way, as a wave open that failed with a bad
    // format.
    m_errorText = WaveOpenErrorText(output, WAVERR_BADFORMAT, m_translator);
}

// The object goes into the slot of the coding type and into every row sharing that slot's create
// function, so grouped types keep one object. m_ownedCodecs is left as it was: DestroyCodecs still
// destroys the created object and never the one passed in. A type outside the table or beyond
// kMaxCodings is ignored.
void CAudioEngine::SetCodecObject(int codingType, CCodec* codec) {
    const int slot = CodecSlot(codingType);
    if (slot < 0 || slot >= kMaxCodings) return;
    const std::span<const CodingDescriptor> rows = CodingTable();
    const auto create = rows[static_cast<size_t>(slot)].codec.create;
    for (size_t i = 0; i < rows.size() && i < kMaxCodings; ++i) {
        if (static_cast<int>(i) == slot || (create && rows[i].codec.create == create)) m_codecs[i] = codec;
    }
}

CCodec* CAudioEngine::CodecFor(int codingType) const {
    const int slot = CodecSlot(codingType);
    // Null for a type outside the table or a slot past kMaxCodings, as well as for a row that
    // never got an object.
    return slot >= 0 && slot < kMaxCodings ? m_codecs[slot] : nullptr;
}

// ---- set-up ----

int CAudioEngine::Init(int startFlag) {
    // Each step can fail Init before the FIFOs exist, and without them OpenEncoder and OpenDecoder
    // return 0. ConfigureAsio runs for every kind, so a failed ASIO driver listing fails Init
    // whatever kind is chosen.
    m_startFlag = startFlag;
    if (m_clipPlayer && !m_clipPlayer->Start(startFlag)) return 0;
    m_deviceKind = m_settings.GetAudioInterface();
    if (!ConfigureWave()) return 0;
    if (g_sharedState && g_sharedState->endpointFlag) ConfigureEndpoints();
    if (!ConfigureAsio()) return 0;
    // PCM is offered by the devices (ConfigureWave); every other coding type
    // of the table here, with or without a codec object yet.
    for (const CodingDescriptor& row : CodingTable()) {
        // Coding types are used as bit flags: OpenEncoder and OpenDecoder test a type with a
        // bitwise AND against this mask.
        if (!row.plainSamples) m_codingMask |= static_cast<uint32_t>(row.codingType);
    }
    m_mp2Processing = m_settings.GetAudioMp2Processing();
    // The MP2 processing setting reaches every object that is a CMpegL2Codec; an object shared by
    // several rows gets it once per row.
    for (const CodingDescriptor& row : CodingTable()) {
        if (auto* mpegL2 = dynamic_cast<CMpegL2Codec*>(CodecFor(row.codingType)))
            mpegL2->SetProcessing(m_mp2Processing);
    }
    return AllocateFifos();
}

int CAudioEngine::ConfigureWave() {
    const int src = m_settings.GetAudioEnableSRC();
    // The same sample-rate conversion setting goes to both the output and the input allocation.
    if (!m_waveOut.Allocate(m_settings.GetPlayBlockTime(), src)) return 0;
    m_waveOut.SelectCard(m_settings.GetPlayCard());
    m_monoMix = m_settings.GetRecMonoMix();
    if (!m_waveIn.Allocate(m_settings.GetRecBlockTime(), m_settings.GetRecNumBlocks(), src)) return 0;
    m_waveIn.SelectCard(m_settings.GetRecCard());
    m_waveIn.SetLevel(m_settings.GetRecLevel());
    m_errorText.clear();
    // Bit 0x01 marks PCM as offered, the devices' own format.
    m_codingMask |= 0x01;
    return 1;
}

// With no interface chosen, the default endpoints are looked up and written back to the settings;
// otherwise the stored numbers are used. Init ignores the result.
int CAudioEngine::ConfigureEndpoints() {
    int input, output;
    if (m_deviceKind == INTERFACE_NONE) {
        input = CEndpointEnum(1).GetDefaultIndex();
        output = CEndpointEnum(0).GetDefaultIndex();
        m_settings.SetCoreAudioInput(input);
        m_settings.SetCoreAudioOutput(output);
    } else {
        input = m_settings.GetCoreAudioInput();
        output = m_settings.GetCoreAudioOutput();
    }
    const int blockMs = m_settings.GetCoreAudioBlockTime();
    if (!m_endpointOut.Allocate(blockMs)) return 0;
    m_endpointOut.SelectEndpoint(output);
    if (!m_endpointIn.Allocate(blockMs, 15)) return 0;
    m_endpointIn.SelectEndpoint(input);
    m_endpointOut.SetLevel(m_settings.GetPlayLevel());
    m_endpointIn.SetLevel(m_settings.GetRecLevel());
    m_errorText.clear();
    return 1;
}

// Only selects and sets levels; the driver is opened and started in StartAsio or StartClip.
int CAudioEngine::ConfigureAsio() {
    if (!m_asio.EnumerateDrivers()) return 0;
    m_asio.SelectDriver(m_settings.GetASIOCard(), m_settings.GetASIOInput(), m_settings.GetASIOOutput());
    m_asio.SetBlockSetting(m_settings.GetASIOBlockTime());
    m_asio.SetPlayLevel(m_settings.GetPlayLevel());
    m_asio.SetCaptureLevel(m_settings.GetRecLevel());
    return 1;
}

int CAudioEngine::StartAsio() {
    // Other kinds succeed at once. ASIO is opened for use, not just probed, and started; a failure
    // at either step takes the device's error text.
    if (m_deviceKind != INTERFACE_ASIO) return 1;
    void* window = g_sharedState ? g_sharedState->mainWindow : nullptr;
    if (m_asio.Open(window, 0) && m_asio.Start()) return 1;
    m_errorText = m_asio.GetErrorText();
    return 0;
}

int CAudioEngine::AllocateFifos() {
    // The old area is freed before the new one is asked for, so on failure m_fifoArea stays null.
    // All limits start at a full FIFO until a side narrows them.
    m_fifoArea.reset();
    m_sendFill = m_receiveFill = m_captureFill = m_playbackFill = 0;
    m_fifoArea.reset(static_cast<uint8_t*>(AllocGlobalBuffer(static_cast<unsigned long>(kFifoCount) * kFifoBytes)));
    if (!m_fifoArea) return 0;
    m_sendLimit = m_receiveLimit = m_captureLimit = m_playbackLimit = kFifoBytes;
    return 1;
}

// Only the selection of the kind now in the settings is refreshed.
void CAudioEngine::ReloadDeviceSettings() {
    m_deviceKind = m_settings.GetAudioInterface();
    if (m_deviceKind == INTERFACE_WAVE) {
        m_waveIn.SelectCard(m_settings.GetRecCard());
        m_waveOut.SelectCard(m_settings.GetPlayCard());
    } else if (m_deviceKind == INTERFACE_ASIO) {
        m_asio.SelectDriver(m_settings.GetASIOCard(), m_settings.GetASIOInput(), m_settings.GetASIOOutput());
    } else if (m_deviceKind == INTERFACE_COREAUDIO && g_sharedState && g_sharedState->endpointFlag) {
        // A station started on another interface read no endpoint numbers:
        // the chosen ones must hold for the very next open.
        m_endpointIn.SelectEndpoint(m_settings.GetCoreAudioInput());
        m_endpointOut.SelectEndpoint(m_settings.GetCoreAudioOutput());
    }
}

int CAudioEngine::GetLastError(std::string& out) const {
    // out is written only when there is text; on 0 it keeps what it held.
    if (m_errorText.empty()) return 0;
    out = m_errorText;
    return 1;
}

// ---- device dispatch: one device family per kind; kind 0 does nothing ----

namespace {

// A device in use that went away, or stopped answering.
template <class Device>
bool Gone(const Device& device, bool inUse, CDeviceStallWatch& watch) {
    // A device not in use has its watch restarted, so the stall check starts fresh once use
    // begins.
    if (!inUse) {
        watch.Restart();
        return false;
    }
    // Stalled is asked before IsLost is read, so the watch sees each turn count even on a pass
    // that reports a loss.
    const bool stalled = watch.Stalled(device.GetTurns(), device.AwaitsTurns());
    return device.IsLost() || stalled;
}

// The name of the gone one of a family's output (while it plays) and input
// (while it captures).
template <class Out, class In>
bool FindGone(const Out& out, bool playing, const In& in, bool capturing, CDeviceStallWatch& playbackWatch,
              CDeviceStallWatch& captureWatch, std::string* name) {
    // The output is checked first; when both are gone the output's name is the one reported.
    if (Gone(out, playing, playbackWatch)) return *name = out.GetDeviceName(), true;
    if (Gone(in, capturing, captureWatch)) return *name = in.GetDeviceName(), true;
    return false;
}

}  // namespace

// ASIO drives both directions through one driver, so it uses the playback watch alone and counts
// as in use while either side is open. Its name comes from the driver list and stays empty if the
// lookup fails. On a loss the error text is set and 1 returned.
int CAudioEngine::TakeDeviceLoss() {
    std::string name;
    const bool playing = m_decodeType != 0, capturing = m_encodeType != 0;
    if (m_deviceKind == INTERFACE_WAVE) {
        if (!FindGone(m_waveOut, playing, m_waveIn, capturing, m_playbackWatch, m_captureWatch, &name)) return 0;
    } else if (m_deviceKind == INTERFACE_COREAUDIO) {
        if (!FindGone(m_endpointOut, playing, m_endpointIn, capturing, m_playbackWatch, m_captureWatch, &name))
            return 0;
    } else if (m_deviceKind == INTERFACE_ASIO && Gone(m_asio, playing || capturing, m_playbackWatch)) {
        char driver[128] = {};
        if (m_asio.GetDriverName(m_asio.GetDriverIndex(), driver, sizeof driver)) name = driver;
    } else {
        return 0;
    }
    m_errorText = DeviceLostText(name, m_translator);
    return 1;
}

int CAudioEngine::CaptureMode() const {
    // Mono capture becomes mono-mix when the mono-mix setting is on; every other mode passes
    // unchanged.
    return (m_monoMix && m_sendFormat.deviceMode == DEVICEMODE_MONO) ? DEVICEMODE_MONO_MIX : m_sendFormat.deviceMode;
}

int CAudioEngine::OpenPlaybackDevice() {
    // ASIO only takes the format here and returns 1; it is opened and started elsewhere.
    if (m_deviceKind == INTERFACE_ASIO)
        m_asio.SetPlaybackFormat(m_receiveFormat.codingType, m_receiveFormat.sampleRate, m_receiveFormat.deviceMode);
    if (m_deviceKind == INTERFACE_COREAUDIO) {
        // The endpoint output is given 48000 Hz as the device rate and the stream's own rate
        // beside it.
        m_endpointOut.SetFormat(m_receiveFormat.codingType, 48000, m_receiveFormat.sampleRate,
                                m_receiveFormat.deviceMode);
        if (m_endpointOut.Open()) return 1;
        m_errorText = m_endpointOut.GetErrorText();
        return 0;
    }
    if (m_deviceKind != INTERFACE_WAVE) return 1;
    m_waveOut.SetFormat(m_receiveFormat.sampleRate, m_receiveFormat.deviceMode);
    if (m_waveOut.Open()) return 1;
    const char* text = m_waveOut.GetErrorText();
    m_errorText = text ? text : "Output device error: Unknown error.";
    return 0;
}

// ASIO is not closed here. With wave, the input is started again after the output closes while the
// send side is open.
void CAudioEngine::ClosePlaybackDevice() {
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.Close();
    if (m_deviceKind != INTERFACE_WAVE) return;
    m_waveOut.Close();
    if (m_encodeType != 0) m_waveIn.Start();
}

int CAudioEngine::OpenCaptureDevice() {
    // As on the playback side, ASIO only takes the format, and the mode comes from CaptureMode so
    // mono-mix reaches every kind.
    if (m_deviceKind == INTERFACE_ASIO)
        m_asio.SetCaptureFormat(m_sendFormat.codingType, m_sendFormat.sampleRate, CaptureMode());
    if (m_deviceKind == INTERFACE_COREAUDIO) {
        m_endpointIn.SetFormat(48000, m_sendFormat.sampleRate, CaptureMode());
        if (m_endpointIn.Open()) return 1;
        m_errorText = m_endpointIn.GetErrorText();
        return 0;
    }
    if (m_deviceKind != INTERFACE_WAVE) return 1;
    m_waveIn.SetFormat(m_sendFormat.sampleRate, CaptureMode());
    if (m_waveIn.Open()) return 1;
    const char* text = m_waveIn.GetErrorText();
    m_errorText = text ? text : "Input device error: Unknown error.";
    return 0;
}

// ASIO is left running; it is not closed here.
void CAudioEngine::CloseCaptureDevice() {
    if (m_deviceKind == INTERFACE_WAVE) m_waveIn.Close();
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointIn.Close();
}

void CAudioEngine::SetPlayLevel(int level) {
    if (m_deviceKind == INTERFACE_WAVE) m_waveOut.SetLevel(level);
    if (m_deviceKind == INTERFACE_ASIO) m_asio.SetPlayLevel(level);
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.SetLevel(level);
}

void CAudioEngine::SetOutputMute(int flag) {
    // The wave output is muted through its Reset call with the same flag.
    if (m_deviceKind == INTERFACE_WAVE) m_waveOut.Reset(flag);
    if (m_deviceKind == INTERFACE_ASIO) m_asio.SetOutputMute(flag);
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.SetOutputMute(flag);
}

void CAudioEngine::PauseOutput(int flag) {
    if (m_deviceKind == INTERFACE_WAVE) flag ? m_waveOut.Pause() : m_waveOut.Restart();
    if (m_deviceKind == INTERFACE_ASIO) flag ? m_asio.PauseOutput() : m_asio.ResumeOutput();
    if (m_deviceKind == INTERFACE_COREAUDIO) flag ? m_endpointOut.Pause() : m_endpointOut.Resume();
}

void CAudioEngine::SetDeviceBuffering(int captureBuffering, int playbackBuffering, int playbackAdjust) {
    if (m_deviceKind == INTERFACE_WAVE) {
        m_waveIn.SetBufferingMode(captureBuffering);
        m_waveOut.SetBufferingMode(playbackBuffering, playbackAdjust);
    } else if (m_deviceKind == INTERFACE_ASIO) {
        m_asio.SetCaptureMode(captureBuffering);
        m_asio.SetPlaybackMode(playbackBuffering, playbackAdjust);
    } else if (m_deviceKind == INTERFACE_COREAUDIO) {
        m_endpointIn.SetBufferingMode(captureBuffering);
        m_endpointOut.SetBufferingMode(playbackBuffering, playbackAdjust);
    }
}

// 0 when no kind is chosen, so ReadCapture adds nothing.
int CAudioEngine::ReadCaptureDevice(int16_t* dst, int bytes) {
    if (m_deviceKind == INTERFACE_WAVE) return m_waveIn.Read(dst, bytes);
    if (m_deviceKind == INTERFACE_ASIO) return m_asio.Read(dst, bytes);
    if (m_deviceKind == INTERFACE_COREAUDIO) return m_endpointIn.Read(dst, bytes);
    return 0;
}

void CAudioEngine::ServicePlaybackDevice() {
    if (m_deviceKind == INTERFACE_WAVE) m_waveOut.Service();
    if (m_deviceKind == INTERFACE_ASIO) m_asio.Service();
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.Service();
}

int CAudioEngine::WritePlaybackDevice(const int16_t* pcm, int bytes) {
    if (m_deviceKind == INTERFACE_WAVE) return m_waveOut.Write(pcm, bytes);
    if (m_deviceKind == INTERFACE_ASIO) return m_asio.Write(pcm, bytes);
    if (m_deviceKind == INTERFACE_COREAUDIO) return m_endpointOut.Write(pcm, bytes);
    return 0;
}

void CAudioEngine::WriteMonitor(const int16_t* pcm, int bytes) {
    if (m_deviceKind == INTERFACE_WAVE) m_waveOut.WriteMonitor(pcm, bytes);
    if (m_deviceKind == INTERFACE_ASIO) m_asio.WriteMonitor(pcm, bytes);
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.WriteMonitor(pcm, bytes);
}

// ---- send side ----

void CAudioEngine::SetSendFormat(const AudioFormat* format) {
    if (format) m_sendFormat = *format;
}

// The encoder is closed but stays in the table; fills and the encode type go to 0, while the
// limits stay until the next open sets them.
void CAudioEngine::CloseEncoderSide() {
    if (m_encoder) m_encoder->CloseEncoder();
    m_encoder = nullptr;
    CloseCaptureDevice();
    m_encodeType = m_encodeUnit = m_sendFill = m_captureFill = 0;
}

// Returns 0 with no FIFOs, type 0 or a type missing from the mask; receive-only succeeds without
// opening anything. Plain samples use one frame as the encode unit, with room for two in the
// capture FIFO. A codec's own frame size becomes the unit, and the row's sendRoom and captureRoom,
// when present, size the FIFOs.
int CAudioEngine::OpenEncoder() {
    if (!m_fifoArea || m_sendFormat.codingType == 0) return 0;
    if (m_encodeType != 0) CloseEncoderSide();
    if (m_sendFormat.direction == DIRECTION_RECEIVE_ONLY) return 1;
    const int type = m_sendFormat.codingType;
    if ((static_cast<uint32_t>(type) & m_codingMask) == 0) return 0;
    const int frameBytes = m_sendFormat.frameBytes;
    // A frame the FIFOs cannot hold would never be encoded or sent.
    if (frameBytes <= 0 || frameBytes > kFifoBytes) {
        FormatRefused(false);
        return 0;
    }
    const CodingDescriptor* row = FindCoding(type);
    if (IsPlainSamples(type)) {
        m_encodeUnit = m_sendLimit = frameBytes;
        m_captureLimit = 2 * frameBytes;
    } else {
        CCodec* codec = CodecFor(type);
        if (codec == nullptr) {
            FormatRefused(false);
            return 0;
        }
        codec->SetEncodeFormat(&m_sendFormat);
        // An encoder that cannot run this format would hold the link silent.
        if (!codec->OpenEncoder()) {
            codec->CloseEncoder();
            FormatRefused(false);
            return 0;
        }
        const int n = codec->GetEncodeFrameSize(&m_sendFormat);
        if (n <= 0 || n > kFifoBytes) {
            codec->CloseEncoder();
            FormatRefused(false);
            return 0;
        }
        m_encoder = codec;
        m_sendLimit = row && row->sendRoom ? row->sendRoom(frameBytes) : frameBytes;
        m_encodeUnit = n;
        m_captureLimit =
            row && row->captureRoom ? row->captureRoom(m_sendFormat, n, m_deviceKind == INTERFACE_ASIO) : n;
    }
    if (!OpenCaptureDevice()) return 0;
    m_encodeType = type;
    m_captureWatch.Restart();
    // ASIO away from 48000 Hz gets a quarter more capture room. Example: 4608 becomes 5760, then
    // 5764 after the four bytes added below, never past kFifoBytes.
    if (m_deviceKind == INTERFACE_ASIO && m_sendFormat.sampleRate != 48000) m_captureLimit += m_captureLimit / 4;
    m_captureLimit = std::min(m_captureLimit + 4, kFifoBytes);
    m_sendLimit = std::min(m_sendLimit, kFifoBytes);
    m_sendFill = m_captureFill = 0;
    return 1;
}

void CAudioEngine::CloseEncoder() {
    if (m_fifoArea) CloseEncoderSide();
}

// Type 0 closes the send side. An open encoder is closed when rate, bit rate, coding type or
// mono-ness changes, or the option for types SyncOptionCounts names; the open then runs again
// because m_encodeType is 0. Otherwise the new format only goes to the encoder, and the limits
// stay.
int CAudioEngine::ChangeSendFormat(const AudioFormat* f) {
    if (f == nullptr) return 0;
    if (f->codingType == 0) {
        if (m_fifoArea) CloseEncoderSide();
        return 1;
    }
    if (m_encodeType != 0) {
        const bool monoOld = m_sendFormat.deviceMode == DEVICEMODE_MONO;
        const bool monoNew = f->deviceMode == DEVICEMODE_MONO;
        if (f->sampleRate != m_sendFormat.sampleRate || f->bitRate != m_sendFormat.bitRate ||
            f->codingType != m_sendFormat.codingType || monoOld != monoNew ||
            (SyncOptionCounts(f->codingType) && f->aptxOption != m_sendFormat.aptxOption))
            CloseEncoderSide();
    }
    m_sendFormat = *f;
    if (m_encodeType == 0) return OpenEncoder();
    if (m_encoder) m_encoder->SetEncodeFormat(&m_sendFormat);
    return 1;
}

// r bytes of clip are read into the scratch FIFO; r fits, since it never passes the capture limit,
// at most kFifoBytes. A short read is padded with silence. With the microphone on, each sample is
// summed with saturation (30000 plus 5000 gives 32767); with it off, the clip replaces the
// capture. The monitor gets the clip alone.
void CAudioEngine::MixClipIntoCapture(int r) {
    uint8_t* scratch = Fifo(kClip);
    auto* clip = reinterpret_cast<int16_t*>(scratch);
    const int c = m_clipPlayer->Read(clip, r);
    if (c > 0) {
        if (c < r) std::memset(scratch + c, 0, static_cast<size_t>(r - c));
        m_clipBytesPlayed += c;
    } else {
        m_clipFinished = m_clipPlayer->IsFinished();
        // Silent after the end too: stale clip audio must not go out again.
        std::memset(scratch, 0, static_cast<size_t>(r));
    }
    auto* cap = reinterpret_cast<int16_t*>(Fifo(kCapture) + m_captureFill);
    if (m_micOn) {
        for (int i = 0; i < r / 2; ++i) cap[i] = static_cast<int16_t>(std::clamp(cap[i] + clip[i], -32768, 32767));
    } else {
        std::memcpy(cap, scratch, static_cast<size_t>(r));
    }
    WriteMonitor(clip, r);
}

// The device is serviced on every call, even when the capture FIFO has no room.
void CAudioEngine::ReadCapture() {
    if (!m_fifoArea) return;
    if (m_deviceKind == INTERFACE_WAVE) m_waveIn.Service();
    if (m_deviceKind == INTERFACE_ASIO) m_asio.ServiceCapture();
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointIn.Service();
    const int room = m_captureLimit - m_captureFill;
    if (room <= 0) return;
    // At most one encode unit per call. Example: limit 1156, fill 1000, unit 1152 reads at most
    // 156 bytes.
    const int n = std::min(m_encodeUnit, room);
    // ASIO hands over whole frames only once the last ones went out (Layer III excepted).
    if (m_deviceKind == INTERFACE_ASIO && m_sendFill > 0 && !HasBurstyFrames(m_sendFormat.codingType)) return;
    int r = 0;
    if (n > 0) r = ReadCaptureDevice(reinterpret_cast<int16_t*>(Fifo(kCapture) + m_captureFill), n);
    if (r > 0 && m_clipActive && !m_clipPaused && m_clipPlayer) MixClipIntoCapture(r);
    if (r > 0) m_captureFill += r;
}

// Waits for one whole encode unit and room for one full frame in the send FIFO.
void CAudioEngine::EncodeCapture() {
    if (!m_fifoArea) return;
    ReadCapture();
    if (m_encodeUnit <= 0 || m_captureFill < m_encodeUnit) return;
    const int room = m_sendLimit - m_sendFill;
    if (room < m_sendFormat.frameBytes) return;
    int produced = 0, consumed = 0;
    if (m_encoder) {
        produced = m_encoder->Encode(reinterpret_cast<const int16_t*>(Fifo(kCapture)), m_captureFill, &consumed,
                                     Fifo(kSend) + m_sendFill, room);
        // Counts the encoder returns are held to the room and the fill, so bad counts cannot run
        // past either FIFO.
        produced = std::clamp(produced, 0, room);
        consumed = std::clamp(consumed, 0, m_captureFill);
    } else if (IsPlainSamples(m_sendFormat.codingType)) {
        // Plain samples are copied as they are, as much as fits; a non-plain type without an
        // encoder makes nothing.
        produced = consumed = std::min(m_captureFill, room);
        std::memcpy(Fifo(kSend) + m_sendFill, Fifo(kCapture), static_cast<size_t>(produced));
    } else {
        return;
    }
    m_sendFill += produced;
    TakeFront(Fifo(kCapture), &m_captureFill, consumed);
}

// Returns the bytes copied, up to n; the rest stays at the front for the next call.
int CAudioEngine::GetSendData(uint8_t* dst, int n) {
    if (!m_fifoArea || dst == nullptr || n <= 0) return 0;
    const int c = std::min(n, m_sendFill);
    std::memcpy(dst, Fifo(kSend), static_cast<size_t>(c));
    TakeFront(Fifo(kSend), &m_sendFill, c);
    return c;
}

int CAudioEngine::StretchCapture() {
    if (m_deviceKind == INTERFACE_WAVE) return m_waveIn.RequestStretch();
    // With ASIO, frames already waiting to be sent are reported instead of asking the device.
    if (m_deviceKind == INTERFACE_ASIO) return m_sendFill > 0 ? m_sendFill : m_asio.RequestStretch();
    if (m_deviceKind == INTERFACE_COREAUDIO) return m_endpointIn.RequestStretch();
    return 0;
}

// For the non-wave kinds both engine FIFOs are emptied; with wave nothing is cleared here.
void CAudioEngine::FlushCapture() {
    if (!m_fifoArea || m_deviceKind == INTERFACE_WAVE) return;
    m_waveIn.FlushCapture();
    m_captureFill = m_sendFill = 0;
}

// ---- receive side ----

void CAudioEngine::CloseDecoderSide() {
    if (m_decoder) m_decoder->CloseDecoder();
    m_decoder = nullptr;
    ClosePlaybackDevice();
    m_decodeType = m_decodeUnit = m_receiveFill = m_playbackFill = m_decodedFrameBytes = m_silenceOwed = 0;
    m_frontInStep = false;
}

// Returns 0 with no FIFOs, type 0 or a type missing from the mask; send-only succeeds without
// opening. Plain samples decode 4 bytes at a time, one stereo 16-bit frame as QueuePlaybackSilence
// counts it. A codec's frame size must leave 4 bytes spare, because the limit grows by 4 after the
// open. Bursty types get room for two decoded frames.
int CAudioEngine::OpenDecoder() {
    if (!m_fifoArea || m_receiveFormat.codingType == 0) return 0;
    if (m_decodeType != 0) CloseDecoderSide();
    if (m_receiveFormat.direction == DIRECTION_SEND_ONLY) return 1;
    const int type = m_receiveFormat.codingType;
    if ((static_cast<uint32_t>(type) & m_codingMask) == 0) return 0;
    const int frameBytes = m_receiveFormat.frameBytes;
    if (frameBytes <= 0 || frameBytes > kFifoBytes) {
        FormatRefused(true);
        return 0;
    }
    if (IsPlainSamples(type)) {
        m_decodeUnit = 4;
        m_playbackLimit = frameBytes;
    } else {
        CCodec* codec = CodecFor(type);
        if (codec == nullptr) {
            FormatRefused(true);
            return 0;
        }
        codec->SetDecodeFormat(&m_receiveFormat);
        codec->OpenDecoder();
        const int n = codec->GetDecodeFrameSize(&m_receiveFormat);
        if (n <= 0 || n + 4 > kFifoBytes) {
            codec->CloseDecoder();
            FormatRefused(true);
            return 0;
        }
        m_decoder = codec;
        m_decodeUnit = n;
        m_playbackLimit = HasBurstyFrames(type) ? 2 * n : n;
    }
    m_decodeType = type;
    m_playbackWatch.Restart();
    if (!OpenPlaybackDevice()) return 0;
    m_playbackLimit = std::min(m_playbackLimit + 4, kFifoBytes);
    m_receiveLimit = ReceiveLimitFor(m_receiveFormat);
    m_receiveFill = m_playbackFill = m_decodedFrameBytes = m_silenceOwed = 0;
    m_frontInStep = false;
    return 1;
}

void CAudioEngine::CloseDecoder() {
    if (m_fifoArea) CloseDecoderSide();
}

// changed reports whether the decode path was built, swapped or closed; a send-only format closes
// it without saying so. A new rate or mono-ness closes the side, and the open after it mutes
// output first. A new coding type at the same rate and mode swaps the decoder without reopening
// the device: received bytes go, decoded audio still queued stays.
int CAudioEngine::SetReceiveFormat(const AudioFormat* f, int* changed) {
    int dummy = 0;
    if (changed == nullptr) changed = &dummy;
    *changed = 0;
    if (f == nullptr) return 1;
    if (f->direction == DIRECTION_SEND_ONLY) {
        if (m_fifoArea) CloseDecoderSide();
        return 1;
    }
    if (f->codingType == 0) {
        if (m_fifoArea) CloseDecoderSide();
        *changed = 1;
        return 1;
    }
    const bool monoOld = m_receiveFormat.deviceMode == DEVICEMODE_MONO;
    const bool monoNew = f->deviceMode == DEVICEMODE_MONO;
    if (m_decodeType != 0 && (f->sampleRate != m_receiveFormat.sampleRate || monoOld != monoNew) && m_fifoArea)
        CloseDecoderSide();
    if (m_decodeType == 0) {
        *changed = 1;
        m_receiveFormat = *f;
        SetOutputMute(1);
        return OpenDecoder();
    }
    if (f->codingType != m_decodeType) {
        CCodec* codec = CodecFor(f->codingType);
        if (!IsPlainSamples(f->codingType) && codec == nullptr) {
            // Nothing could decode it: close the side rather than pass bytes on as PCM.
            CloseDecoderSide();
            *changed = 1;
            FormatRefused(true);
            return 1;
        }
        if (m_decoder) m_decoder->CloseDecoder();
        m_decoder = nullptr;
        m_receiveFill = m_decodedFrameBytes = 0;
        m_frontInStep = false;
        SetOutputMute(1);
        m_receiveFormat = *f;
        if (IsPlainSamples(f->codingType)) {
            m_decodeUnit = 4;
            m_playbackLimit = std::min(std::max(f->frameBytes, 4), kFifoBytes);
        } else {
            codec->SetDecodeFormat(&m_receiveFormat);
            codec->OpenDecoder();
            const int n = codec->GetDecodeFrameSize(&m_receiveFormat);
            m_decoder = codec;
            // The unit is held to 4 bytes under a FIFO, as OpenDecoder requires.
            m_decodeUnit = std::clamp(n, 0, kFifoBytes - 4);
            m_playbackLimit =
                std::min(HasBurstyFrames(f->codingType) ? 2 * m_decodeUnit : m_decodeUnit, kFifoBytes);
        }
        m_decodeType = f->codingType;
        *changed = 1;
    } else {
        m_receiveFormat = *f;
    }
    m_receiveLimit = ReceiveLimitFor(m_receiveFormat);
    return 1;
}

// ASIO takes received audio only once the last decoded audio went to the
// device (Layer III excepted).
bool CAudioEngine::AsioHoldsReceive() const {
    return m_deviceKind == INTERFACE_ASIO && m_playbackFill > 0 &&
           !HasBurstyFrames(m_receiveFormat.codingType);
}

// While ASIO holds received audio, callers see no room at all.
int CAudioEngine::GetReceiveSpace() const { return AsioHoldsReceive() ? 0 : m_receiveLimit - m_receiveFill; }

// Example: 48000 Hz stereo gives 48000 * 2 * 2 = 192000 bytes per second.
int CAudioEngine::PlaybackBytesPerSecond() const {
    const int channels = m_receiveFormat.deviceMode == DEVICEMODE_MONO ? 1 : 2;
    return m_receiveFormat.sampleRate * channels * 2;
}

// Counts the playback FIFO and owed silence, plus the wave output's own pending time. Example:
// 19200 bytes at 192000 per second gives 100 ms; division truncates.
int CAudioEngine::GetPlaybackQueuedMs() const {
    const int64_t perSecond = PlaybackBytesPerSecond();
    const int64_t bytes = int64_t{m_playbackFill} + m_silenceOwed;
    const int fifoMs = perSecond > 0 ? static_cast<int>(bytes * 1000 / perSecond) : 0;
    return fifoMs + (m_deviceKind == INTERFACE_WAVE ? m_waveOut.GetPendingMs() : 0);
}

// The debt is capped at 16 FIFOs and rounded down to whole frames, but the time returned comes
// from the bytes before rounding. Example: 10 ms at 48000 Hz stereo owes 1920 bytes and returns
// 10. Returns 0 with no decode side or a zero rate.
int CAudioEngine::QueuePlaybackSilence(int ms) {
    const int64_t perSecond = PlaybackBytesPerSecond();
    if (!m_fifoArea || m_decodeType == 0 || ms <= 0 || perSecond <= 0) return 0;
    const int frame = m_receiveFormat.deviceMode == DEVICEMODE_MONO ? 2 : 4;
    const int64_t bytes = std::min<int64_t>(perSecond * ms / 1000, kFifoBytes * int64_t{16});
    m_silenceOwed += static_cast<int>(bytes - bytes % frame);
    return static_cast<int>(bytes * 1000 / perSecond);
}

// Writes as much as fits and returns true only once the debt is clear. Example: 3000 owed with
// 1000 free writes 1000, leaves 2000 owed and returns false, so ProcessPlayback decodes nothing
// new that pass.
bool CAudioEngine::PayOwedSilence() {
    if (m_silenceOwed <= 0) return true;
    const int n = std::min(m_silenceOwed, m_playbackLimit - m_playbackFill);
    if (n <= 0) return false;
    std::memset(Fifo(kPlayback) + m_playbackFill, 0, static_cast<size_t>(n));
    m_playbackFill += n;
    m_silenceOwed -= n;
    return m_silenceOwed == 0;
}

// All or nothing: a block larger than the free room is refused whole and returns 0; n of zero
// succeeds.
int CAudioEngine::PutReceiveData(const uint8_t* src, int n) {
    if (!m_fifoArea || src == nullptr || n < 0) return 0;
    if (AsioHoldsReceive()) return 0;
    if (n > m_receiveLimit - m_receiveFill) return 0;
    std::memcpy(Fifo(kReceive) + m_receiveFill, src, static_cast<size_t>(n));
    m_receiveFill += n;
    return 1;
}

// MPEG frames are found in the received bytes by their headers, however
// the link cut them, and decoded one whole frame at a time.
bool CAudioEngine::ReceivesMpegFrames() const {
    const CodingDescriptor* row = FindCoding(m_decodeType);
    return row != nullptr && row->mpegFramed;
}

// Non-MPEG types hold one frame. Example for MPEG: largest frame 1441 and announced frame 1000
// give 2 * 1441 + 1000 + 4 = 3886 bytes, at most kFifoBytes.
int CAudioEngine::ReceiveLimitFor(const AudioFormat& f) const {
    const int frame = std::max(f.frameBytes, 0);
    const CodingDescriptor* row = FindCoding(f.codingType);
    if (row == nullptr || !row->mpegFramed) return std::min(frame, kFifoBytes);
    // The frame decoded last waits at the front until the header behind it
    // says whether it was whole; the next frame, at any bit rate the stream
    // may change to, and a read of the announced size fit beside it.
    const int largest = LargestMpegFrameBytes(MpegShapeOf(f));
    return std::min(2 * std::max(largest, frame) + frame + 4, kFifoBytes);
}

// Shrinks the count of decoded bytes still at the front too, so DecodeReceivedFrames stays aligned
// when bytes are taken for any reason.
void CAudioEngine::TakeReceived(int bytes) {
    bytes = std::clamp(bytes, 0, m_receiveFill);
    TakeFront(Fifo(kReceive), &m_receiveFill, bytes);
    m_decodedFrameBytes = std::max(m_decodedFrameBytes - bytes, 0);
}

void CAudioEngine::DecodeReceivedFrames() {
    const MpegStreamShape shape = MpegShapeOf(m_receiveFormat);
    while (m_receiveFill > 0) {
        if (m_decodedFrameBytes > 0) {
            // The frame at the front was decoded as its header said; now the
            // bytes behind it tell whether it was cut short, so that a frame
            // that began inside it still plays.
            if (m_receiveFill < m_decodedFrameBytes + 4) return;
            const MpegFrameMatch m = FindMpegFrame(Fifo(kReceive), m_receiveFill, shape, true);
            if (m.status == MpegFrameMatch::Partial && m.offset == 0) return;
            // The length of a frame matched at the front is used when one is found, the decoded
            // size otherwise, never more than the decoded size; m_frontInStep then lets the next
            // search trust the new front.
            const int length = m.status == MpegFrameMatch::Found && m.offset == 0 ? m.length : m_decodedFrameBytes;
            TakeReceived(std::min(length, m_decodedFrameBytes));
            m_decodedFrameBytes = 0;
            m_frontInStep = true;
            continue;
        }
        const MpegFrameMatch m = FindMpegFrame(Fifo(kReceive), m_receiveFill, shape, m_frontInStep);
        // Skipped bytes or no match at all mean the next front is no longer known to follow a
        // frame.
        if (m.offset > 0 || m.status == MpegFrameMatch::None) m_frontInStep = false;
        if (m.status != MpegFrameMatch::Found) {
            // What can be no frame goes; a candidate that would need more
            // than the FIFO holds was none.
            const bool full = m_receiveFill >= m_receiveLimit;
            // Example: a partial candidate at offset 3 in a FIFO not yet full drops 3 bytes and
            // waits; with the FIFO full, 4 go and the search runs again from the next byte.
            TakeReceived(m.status == MpegFrameMatch::None ? m.offset : full ? m.offset + 1 : m.offset);
            if (m.status == MpegFrameMatch::None || !full) return;
            ++m_skippedReceiveBytes;
            m_frontInStep = false;
            continue;
        }
        if (m.offset > 0) {
            m_skippedReceiveBytes += static_cast<uint32_t>(m.offset);
            TakeReceived(m.offset);
        }
        // A whole decode unit of room is needed before a frame is decoded.
        const int room = m_playbackLimit - m_playbackFill;
        if (room < m_decodeUnit) return;
        int consumed = 0;
        // The decoder gets exactly one frame's bytes; the frame stays at the front until the
        // header behind it shows.
        const int produced = m_decoder->Decode(Fifo(kReceive), m.length, &consumed,
                                         reinterpret_cast<int16_t*>(Fifo(kPlayback) + m_playbackFill), room);
        // A decoder that took nothing gets the frame again, unless nothing
        // else can come in behind it.
        if (consumed <= 0 && produced <= 0 && m_receiveFill < m_receiveLimit) return;
        // A damaged frame costs itself: the frames behind it stay queued,
        // whatever the decoder made of this one.
        m_playbackFill += std::clamp(produced, 0, room);
        // Marks the frame as decoded, so the next pass removes it rather than decoding it again.
        m_decodedFrameBytes = m.length;
        ++m_decodedFrames;
    }
}

// Non-MPEG types wait for one unit: 4 bytes for plain samples, one frame otherwise. Example for
// plain samples: 10 bytes received and 6 free copies 6 and leaves 4. The decoder's consumed count
// is bounded by TakeReceived.
void CAudioEngine::DecodeReceived() {
    if (m_decoder && ReceivesMpegFrames()) {
        DecodeReceivedFrames();
        return;
    }
    const int unit = IsPlainSamples(m_decodeType) ? m_decodeUnit : m_receiveFormat.frameBytes;
    if (unit <= 0 || m_receiveFill < unit) return;
    const int room = m_playbackLimit - m_playbackFill;
    if (room < m_decodeUnit) return;
    int produced = 0, consumed = 0;
    if (m_decoder) {
        produced = m_decoder->Decode(Fifo(kReceive), m_receiveFormat.frameBytes, &consumed,
                                     reinterpret_cast<int16_t*>(Fifo(kPlayback) + m_playbackFill), room);
        produced = std::clamp(produced, 0, room);
    } else if (IsPlainSamples(m_receiveFormat.codingType)) {
        produced = consumed = std::min(m_receiveFill, room);
        std::memcpy(Fifo(kPlayback) + m_playbackFill, Fifo(kReceive), static_cast<size_t>(produced));
    } else {
        return;
    }
    m_playbackFill += produced;
    TakeReceived(consumed);
}

// The device is serviced after decoding and before the write, every pass.
void CAudioEngine::ProcessPlayback() {
    if (!m_fifoArea) return;
    // Owed silence plays before anything decoded after it was owed.
    if (PayOwedSilence()) DecodeReceived();
    ServicePlaybackDevice();
    // With no decode side, an active clip that is not paused fills the playback FIFO itself, the
    // path StartClip opens for a clip played alone. The finished flag is read only once the FIFO
    // is empty and the clip gives nothing more.
    if (m_decodeType == 0) {
        if (!m_clipActive) return;
        const int room = m_playbackLimit - m_playbackFill;
        if (room > 0 && m_clipPlayer && !m_clipPaused) {
            const int c =
                m_clipPlayer->Read(reinterpret_cast<int16_t*>(Fifo(kPlayback) + m_playbackFill), room);
            if (c > 0) {
                m_playbackFill += std::min(c, room);
                m_clipBytesPlayed += c;
            } else if (m_playbackFill <= 0) {
                m_clipFinished = m_clipPlayer->IsFinished();
            }
        }
    }
    if (m_playbackFill > 0) {
        // Only the bytes the device accepted leave the FIFO; the rest is offered again next pass.
        const int w = WritePlaybackDevice(reinterpret_cast<const int16_t*>(Fifo(kPlayback)), m_playbackFill);
        if (w > 0) TakeFront(Fifo(kPlayback), &m_playbackFill, w);
    }
}

// ---- levels and clips ----

void CAudioEngine::GetLevels(int side, int* left, int* right) {
    int l = 0, r = 0;
    if (side == 0) {
        if (m_deviceKind == INTERFACE_WAVE) m_waveOut.GetLevels(&l, &r);
        if (m_deviceKind == INTERFACE_ASIO) m_asio.GetPlayLevels(&l, &r);
        if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.GetLevels(&l, &r);
    } else if (m_clipActive && !m_clipPaused && m_clipPlayer) {
        m_clipPlayer->GetLevels(&l, &r);
        if (m_micOn) {
            int ml = 0, mr = 0;
            CaptureLevels(&ml, &mr);
            l += ml, r += mr;
        }
    } else {
        CaptureLevels(&l, &r);
    }
    if (left) *left = ClampLevel(l);
    if (right) *right = ClampLevel(r);
}

void CAudioEngine::CaptureLevels(int* left, int* right) {
    if (m_deviceKind == INTERFACE_WAVE) m_waveIn.GetLevels(left, right);
    if (m_deviceKind == INTERFACE_ASIO) m_asio.GetCaptureLevels(left, right);
    if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointIn.GetLevels(left, right);
}

// A negative level sets a gain of exp2(0.1 * |level| * log2 e), which is e to the 0.1 * |level|;
// -10 gives about 2.718. Zero or above turns the gain off at 1.0. The magnitude is returned either
// way.
int CAudioEngine::SetClipGain(int level) {
    if (m_clipPlayer) {
        if (level < 0) {
            m_clipPlayer->SetGain(1, std::exp2(0.1 * std::abs(level) * M_LOG2E));
        } else {
            m_clipPlayer->SetGain(0, 1.0);
        }
    }
    return std::abs(level);
}

// The file is opened by a command posted to the clip player; the result says whether the command
// was taken, not whether the file opened.
int CAudioEngine::LoadClip(const char* path) {
    if (m_clipPlayer == nullptr || path == nullptr) return 0;
    m_clipPlayer->SetFileName(path);
    m_clipPlayer->ClearLevels();
    return m_clipPlayer->PostCommand(kClipCommandOpen);
}

// While either side is open, the clip takes the send format and runs through the device already in
// use, and ASIO is told to mix it in. Otherwise the clip plays alone at 48000 Hz in its own
// channel count: the device is opened for local clip playback and the playback FIFO gets its full
// size. ASIO is opened and started before its modes and formats are set.
int CAudioEngine::StartClip() {
    if (m_clipPlayer == nullptr) return 0;
    if (m_encodeType != 0 || m_decodeType != 0) {
        m_clipRate = m_sendFormat.sampleRate;
        m_clipMode = m_sendFormat.deviceMode;
        m_clipPlayer->SetOutputFormat(m_clipRate, m_clipMode);
        if (m_deviceKind == INTERFACE_WAVE) m_waveOut.SetMonitorFormat(m_clipRate, m_clipMode);
        if (m_deviceKind == INTERFACE_ASIO) {
            m_asio.SetMonitorFormat(m_clipRate, m_clipMode);
            m_asio.SetClipActive(1);
        }
        if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.SetMonitorFormat(m_clipRate, m_clipMode);
    } else {
        m_clipRate = 48000;
        m_clipMode = m_clipPlayer->GetChannels() == 1 ? DEVICEMODE_MONO : DEVICEMODE_STEREO;
        m_clipPlayer->SetOutputFormat(48000, m_clipMode);
        if (m_deviceKind == INTERFACE_WAVE) {
            m_waveOut.SetBufferingMode(PLAYBACK_LOCAL_CLIP, 0);
            m_waveOut.SetFormat(48000, m_clipMode);
            if (!m_waveOut.Open()) {
                const char* text = m_waveOut.GetErrorText();
                m_errorText = text ? text : "Output device error: Unknown error.";
                return 0;
            }
        } else if (m_deviceKind == INTERFACE_ASIO) {
            void* window = g_sharedState ? g_sharedState->mainWindow : nullptr;
            if (!m_asio.Open(window, 0) || !m_asio.Start()) {
                m_errorText = m_asio.GetErrorText();
                return 0;
            }
            m_asio.SetCaptureMode(CAPTURE_OFF);
            m_asio.SetPlaybackMode(PLAYBACK_LOCAL_CLIP, 0);
            m_asio.SetCaptureFormat(PlainSampleCoding(), 48000, m_clipMode);
            m_asio.SetPlaybackFormat(PlainSampleCoding(), 48000, m_clipMode);
        } else if (m_deviceKind == INTERFACE_COREAUDIO) {
            m_endpointOut.SetBufferingMode(PLAYBACK_LOCAL_CLIP, 0);
            m_endpointOut.SetFormat(PlainSampleCoding(), 48000, 48000, m_clipMode);
            if (!m_endpointOut.Open()) {
                m_errorText = m_endpointOut.GetErrorText();
                return 0;
            }
        }
        m_playbackLimit = kFifoBytes;
        m_playbackFill = 0;
    }
    m_clipLengthMs = m_clipPlayer->GetLengthMs();
    m_clipFinished = m_clipPaused = m_clipBytesPlayed = 0;
    m_clipActive = 1;
    return 1;
}

// With a side open the device keeps running and only ASIO stops mixing; a clip played alone pauses
// the output. m_clipPaused stops ReadCapture and ProcessPlayback from reading the clip.
int CAudioEngine::PauseClip() {
    if (!m_clipActive) return 0;
    int result = 1;
    if (m_encodeType != 0 || m_decodeType != 0) {
        if (m_deviceKind == INTERFACE_ASIO) m_asio.SetClipActive(0);
    } else if (m_deviceKind == INTERFACE_WAVE) {
        result = m_waveOut.Pause();
    } else if (m_deviceKind == INTERFACE_ASIO) {
        result = m_asio.PauseOutput();
    } else if (m_deviceKind == INTERFACE_COREAUDIO) {
        result = m_endpointOut.Pause();
    }
    m_clipPaused = 1;
    return result;
}

// Undoes PauseClip the same way, by the same cases.
int CAudioEngine::ResumeClip() {
    if (!m_clipActive) return 0;
    int result = 1;
    if (m_encodeType != 0 || m_decodeType != 0) {
        if (m_deviceKind == INTERFACE_ASIO) m_asio.SetClipActive(1);
    } else if (m_deviceKind == INTERFACE_WAVE) {
        result = m_waveOut.Restart();
    } else if (m_deviceKind == INTERFACE_ASIO) {
        result = m_asio.ResumeOutput();
    } else if (m_deviceKind == INTERFACE_COREAUDIO) {
        result = m_endpointOut.Resume();
    }
    m_clipPaused = 0;
    return result;
}

// With a side open the device stays as it is; a clip played alone closes the output and drops any
// playback fill. Returns 0 when no clip is active.
int CAudioEngine::StopClip() {
    if (!m_clipActive) return 0;
    if (m_encodeType != 0 || m_decodeType != 0) {
        if (m_clipPlayer) m_clipPlayer->Close();
        if (m_deviceKind == INTERFACE_ASIO) m_asio.SetClipActive(0);
    } else {
        if (m_deviceKind == INTERFACE_WAVE) m_waveOut.Close();
        if (m_deviceKind == INTERFACE_ASIO) m_asio.Close();
        if (m_deviceKind == INTERFACE_COREAUDIO) m_endpointOut.Close();
        if (m_clipPlayer) m_clipPlayer->Close();
        m_playbackFill = 0;
    }
    m_clipFinished = m_clipPaused = m_clipBytesPlayed = m_clipActive = 0;
    return 1;
}

int CAudioEngine::GetClipPosition(int* playedMs, int* lengthMs) {
    if (lengthMs) *lengthMs = m_clipLengthMs;
    // Bytes per millisecond: rates below 1000 Hz (or 0) must not divide by zero.
    int64_t played = 0;
    if (m_clipRate >= 1000) {
        // Example: 192000 bytes at 48000 Hz give 192000 / 96 = 2000, halved for stereo to 1000 ms.
        played = m_clipBytesPlayed / ((m_clipRate / 1000) * 2);
    } else if (m_clipRate > 0) {
        played = static_cast<int64_t>(m_clipBytesPlayed) * 1000 / (static_cast<int64_t>(m_clipRate) * 2);
    }
    if (m_clipMode != DEVICEMODE_MONO) played /= 2;
    if (playedMs) *playedMs = static_cast<int>(played);
    // A clip played alone on wave counts as not finished while the output still holds queued
    // audio.
    if (m_deviceKind == INTERFACE_WAVE && m_decodeType == 0 && m_waveOut.GetQueued() > 0) return 0;
    return m_clipFinished;
}
