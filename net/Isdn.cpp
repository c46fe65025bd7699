/*
 * Runs an ISDN call over one or two CAPI channel applications as a single transport. Open
 * registers the applications and sizes every buffer; after that Listen or Dial starts a call, and
 * Poll must be called over and over. Poll hands channel state changes to OnChannelStateChange and
 * sends at most one block per pass. While connected it also reads each channel, bit-reverses the
 * bytes and hands them to the receive paths that detect and align the coding. What the paths yield
 * lands in a receive buffer drained by ReadAudio, and WriteAudio queues into a send buffer that
 * SendPass frames by coding and bit rate. A peer marker in the last byte of 64 kbit/s Layer II
 * frames moves both directions into filler-frame and marker modes.
 */
#include "net/Isdn.h"

#include <algorithm>
#include <cstring>

#include "common/Codes.h"
#include "net/BChannelFraming.h"
#include "net/IsdnCarriage.h"
#include "common/SharedState.h"
#include "platform/DynamicLibrary.h"
#include "platform/capi/Capi2032Api.h"

namespace {
// The send queue, the send block and both half buffers each hold this many block lengths.
constexpr int kSendBufferBlocks = 42;
// After a receive format is applied, this many frames are dropped before StoreReceived keeps any.
constexpr int kStartupDropBlocks = 10;
// How many passes RunPath gives a path that hands on whole frames in one poll; other paths get
// one.
constexpr int kMaxFramesPerPoll = 16;
constexpr uint32_t kCipMaskVoiceAndData = 0x10016;  // speech, unrestricted digital, 3.1 kHz audio, telephony
constexpr uint32_t kCipMaskData = 0x4;              // unrestricted digital information only

// The format Reset and RunEveryReceivePath use for "none"; only aptxOption is set here.
AudioFormat ZeroFormat() {
    AudioFormat f;
    f.aptxOption = 0;
    return f;
}

bool IsAptx(IsdnCarriage c) { return c == IsdnCarriage::kAptx || c == IsdnCarriage::kAptxFramed; }
bool IsMpeg(IsdnCarriage c) { return c == IsdnCarriage::kMpegLayer2 || c == IsdnCarriage::kMpegLayer3; }
}  // namespace

// Builds the bit-reversal table used on every byte read and sent: for i = 3, bits 0 and 1 map to
// 0x80 and 0x40, giving 0xC0.
CISDN::CISDN() : m_sendFormat(ZeroFormat()), m_receiveFormat(ZeroFormat()) {
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b) {
            if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
        }
        m_reverse[i] = r;
    }
}

// The channel applications release CAPI before the buffers go.
CISDN::~CISDN() { m_channels.clear(); }

// The block length is 192 when the ISDN-supported setting is on, else 384. Open must succeed
// before the channel mode and MSNs are set, since both act on the registered applications; on
// failure nullptr is returned.
std::unique_ptr<CManagedTransport> CISDN::Create(const CSettings& settings, int fastCpu) {
    auto isdn = std::make_unique<CISDN>();
    const int blockLength = settings.GetISDNSupported() ? 192 : 384;
    isdn->SetG711Law(settings.GetISDNG711Type());
    if (!isdn->Open(settings.GetISDNController(), blockLength, settings.GetISDNSynchroStart(),
                    settings.GetISDNDialDelay())) {
        return nullptr;
    }
    isdn->SetChannelMode(fastCpu);
    for (int i = 0; i < isdn->GetChannelCount(); ++i) isdn->SetMsn(i, settings.GetISDNMSN(i).c_str());
    return isdn;
}

int CISDN::Start(const ConnectionInfo& connection, const AudioFormat& sendFormat) {
    // The send format comes first because Dial reads its bit rate to choose how many channels to
    // dial.
    SetSendFormat(&sendFormat);
    return Dial(connection.isdn.number1);
}

int CISDN::StartListening(const CSettings& settings) {
    // Returns 0, listening on nothing, when incoming calls are not to be accepted.
    if (!settings.GetISDNAnswerAcceptCalls()) return 0;
    return Listen(settings.GetISDNAnswerAcceptVoice());
}

int CISDN::GetPeerAddress(char* out, int size) {
    // out must have room for two number fields of kNumberBytes each.
    if (!out || size < 2 * kNumberBytes) return 0;
    return GetPeerNumbers(out);
}

int CISDN::Open(int controller, int blockLength, int synchroStart, int dialDelay) {
    // Any other block length fails before anything is registered.
    if (blockLength != 192 && blockLength != 384) return 0;
    m_blockLength = blockLength;
    // A delay under 100 is taken as seconds and anything else as milliseconds: 3 becomes 3000,
    // while 1500 stays 1500.
    m_dialDelayMs = dialDelay < 100 ? dialDelay * 1000 : dialDelay;
    if (g_sharedState) g_sharedState->isdnBlockLength = blockLength;
    // The G.722 path holds what two late polls may bring.
    if (!m_g711.Init(blockLength, 4) || !m_g722.Init(blockLength, 2 * kMaxRead) || !m_mpeg.Init(blockLength) ||
        !m_aptx.Init(blockLength) || !m_aptxFramed[0].Init(1, blockLength) || !m_aptxFramed[1].Init(2, blockLength))
        return 0;
    m_g711.SetLaw(m_g711Law);
    // The library is loaded only to see that it is present, and freed at once.
    HMODULE capi = LoadLibraryA(kCapiLibraryName);
    if (!capi) return 0;
    FreeLibrary(capi);
    // Registration always asks for at least 4 blocks of prefill.
    const int prefill = std::max(synchroStart, 4);
    auto first = std::make_unique<CCapiApplication>();
    // The first application tells how many B channels the controller has; at most two are used.
    int channels = first->GetControllerChannels(controller);
    if (channels <= 0) return 0;
    channels = std::min(channels, 2);
    m_channels.push_back(std::move(first));
    while (static_cast<int>(m_channels.size()) < channels) m_channels.push_back(std::make_unique<CCapiApplication>());
    for (auto& app : m_channels) {
        // One failed selection or registration drops every application and fails the open.
        if (!app->SelectController(controller) || !app->Register(blockLength, prefill)) {
            m_channels.clear();
            return 0;
        }
    }
    if (channels == 2) {
        m_channels[0]->SetSibling(m_channels[1].get());
        m_channels[1]->SetSibling(m_channels[0].get());
    }
    // Four blocks per channel are received, so two channels at 192 bytes give 1536 bytes; the send
    // buffers hold 42 blocks, 8064 bytes at 192.
    m_receive.assign(static_cast<size_t>(channels * blockLength * 4), 0);
    m_send.assign(static_cast<size_t>(blockLength * kSendBufferBlocks), 0);
    m_sendLimit = static_cast<int>(m_send.size());
    m_block.assign(static_cast<size_t>(blockLength * kSendBufferBlocks), 0);
    for (auto& half : m_half) half.assign(static_cast<size_t>(blockLength * kSendBufferBlocks), 0);
    m_readBuffer.assign(kMaxRead, 0);
    Reset();
    m_state = kIdle;
    // Setting the flag lets the first GetState report idle as news.
    m_stateChanged = 1;
    return 1;
}

void CISDN::Reset() {
    // An order of -1 means no channel has delivered bytes yet; SendPass and CanSendBlock send
    // nothing until one has.
    m_order[0] = m_order[1] = -1;
    m_frameCounter = 0;
    m_sendRestart = 0;
    m_sendStarved = 0;
    // -1 means no startup drop count is running.
    m_dropCounter = -1;
    m_receiveFill = 0;
    m_queued = 0;
    m_receiveLimit = 0;
    m_sendFormat = ZeroFormat();
    m_receiveFormat = ZeroFormat();
    m_receiveFormatChanged = 1;
    m_fillerFrames = 0;
    m_peerMarker = 0;
    m_g711.Clear();
    // A new call finds its G.722 and apt-X alignment afresh.
    m_g722.Clear();
    // The apt-X paths are cleared only once Open has given them a block length.
    if (m_blockLength > 0) {
        m_aptx.Clear();
        for (CIsdnAptxFramedPath& p : m_aptxFramed) p.Clear();
    }
}

IsdnCarriage CISDN::SendCarriage() const { return IsdnCarriageOf(m_sendFormat.codingType); }

// The change flag rises only on a real change; GetState lowers it.
void CISDN::SetState(int state) {
    if (state == m_state) return;
    m_state = state;
    m_stateChanged = 1;
}

int CISDN::GetState() {
    m_stateChanged = 0;
    return m_state;
}

int CISDN::Listen(int acceptVoice) {
    // Only an idle transport listens. The first channel may accept voice, the others data only,
    // and every channel is tried even after one refuses.
    if (m_state != kIdle || m_channels.empty()) return 0;
    int ok = 1;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const uint32_t mask = (i == 0 && acceptVoice) ? kCipMaskVoiceAndData : kCipMaskData;
        if (!m_channels[i]->Listen(mask)) ok = 0;
    }
    return ok;
}

int CISDN::Dial(const char* numbers) {
    m_ownError = 0;
    const int channels = GetChannelCount();
    const int bitRate = m_sendFormat.bitRate;
    // A rate the channels cannot carry whole is refused, never dialled short.
    if (bitRate <= 0 || bitRate % 64000 != 0 || channels * 64000 < bitRate) {
        m_ownError = kErrorBitRate;
        return 0;
    }
    // numbers holds one field of kNumberBytes per channel; a field may end early at a NUL, and
    // only its digits are kept.
    m_wanted = bitRate / 64000;
    for (int i = 0; i < m_wanted; ++i) {
        // One byte longer than the field, so the digits always end with a 0.
        char digits[kNumberBytes + 1] = {};
        int n = 0;
        for (int k = 0; k < kNumberBytes && numbers && numbers[i * kNumberBytes + k]; ++k) {
            const char c = numbers[i * kNumberBytes + k];
            if (c >= '0' && c <= '9') digits[n++] = c;
        }
        m_channels[i]->SetCalledNumber(digits);
    }
    m_connected = 0;
    // Only the first channel is called here; the rest follow one by one from OnChannelStateChange
    // and the dial timer in Poll.
    if (!m_channels[0]->Connect(m_cip)) return 0;
    // The timer runs only after a channel comes up while more are wanted.
    m_dialTimer.Stop();
    SetState(kDialling);
    return 1;
}

void CISDN::HangUp() {
    for (auto& app : m_channels) app->HangUp();
}

void CISDN::SetMsn(int channel, const char* text) {
    if (channel < 0 || channel >= GetChannelCount() || !text) return;
    // At most 30 digits are kept; the 31st byte stays 0 as the terminator.
    char digits[31] = {};
    int n = 0;
    for (int i = 0; i < 30 && text[i]; ++i) {
        if (text[i] >= '0' && text[i] <= '9') digits[n++] = text[i];
    }
    m_channels[channel]->SetOwnNumber(digits);
}

void CISDN::SetG711Law(int law) {
    m_g711.SetLaw(law);
    // Keeps the law the G.711 path settled on, so Open can apply it again after the path's Init.
    m_g711Law = m_g711.GetLaw();
}

void CISDN::SetChannelMode(int mode) {
    m_channelMode = mode;
    for (auto& app : m_channels) app->SetChannelMode(mode);
}

int CISDN::GetPeerNumbers(char* out) {
    if (m_state != kConnected || !out) return 0;
    // Each field keeps its last byte 0, because the copy stops one short of kNumberBytes.
    std::memset(out, 0, 2 * kNumberBytes);
    for (int i = 0; i < GetChannelCount() && i < 2; ++i) {
        // The far end's number: the calling number on a call we answered, the called number on one
        // we placed.
        const std::string& n =
            m_channels[i]->IsIncoming() ? m_channels[i]->GetCallingNumber() : m_channels[i]->GetCalledNumber();
        std::memcpy(out + i * kNumberBytes, n.data(), std::min<size_t>(n.size(), kNumberBytes - 1));
    }
    return 1;
}

int CISDN::GetLastError() {
    // An error of our own comes first; otherwise the first channel info that is not a normal
    // clearing. TakeInfo is called on every channel either way.
    int error = m_ownError;
    m_ownError = 0;
    for (auto& app : m_channels) {
        const int info = app->TakeInfo();
        // A normal clearing by the far end is the end of a call, not a failure.
        if (!error && info != static_cast<int>(CAPI_CAUSE_NORMAL_CLEARING)) error = info;
    }
    // CAPI's word for a registration that is gone means no line to the
    // network: the operator reads it as the broken line it is.
    const uint32_t e = static_cast<uint32_t>(error);
    if (e == CAPI_MSGOSRESOURCEERR || e == CAPI_ILLAPPNR) error = static_cast<int>(CAPI_LAYER1_ERROR);
    return error;
}

int CISDN::IsLost() {
    for (const auto& app : m_channels) {
        if (app->IsRegistrationLost()) return 1;
    }
    return 0;
}

void CISDN::OnChannelStateChange(int channel) {
    CCapiApplication& app = *m_channels[channel];
    const int s = app.GetState();
    // A channel going idle lowers the count; the transport resets and goes idle only when the last
    // one is down.
    if (s == CCapiApplication::kIdle) {
        m_connected = std::max(0, m_connected - 1);
        m_stateChanged = 1;
        // Each frame of a two-channel call lies on both channels: the call
        // cannot go on with one, and the other would stay up unseen.
        if (m_state == kConnected && m_connected > 0) HangUp();
        if (m_state != kIdle && m_connected == 0) {
            Reset();
            SetState(kIdle);
        }
        return;
    }
    if (s != CCapiApplication::kConnected) return;
    m_stateChanged = 1;
    ++m_connected;
    // A channel coming up counts, and whether it was incoming decides m_answered.
    m_answered = app.IsIncoming();
    // Each path that carries the empty format runs at once on the new connection.
    RunEveryReceivePath();
    if (m_answered) {
        // A further incoming channel on a call already up is only counted.
        if (m_state == kConnected) return;
        m_cip = app.GetCip();
    } else if (m_connected < m_wanted) {
        m_dialTimer.Start(static_cast<uint32_t>(m_dialDelayMs));
        return;
    }
    const int cip = m_cip;
    // A bearer of 1, 4 or 16 is received as G.711; any other leaves the receive format empty until
    // a path finds one.
    if (cip == 1 || cip == 4 || cip == 16) {
        // Voice: G.711 in the configured law.
        m_g711.GetFormat(&m_receiveFormat);
        ApplyReceiveFormat();
        m_receiveFormatChanged = 1;
    } else {
        m_receiveFormat = ZeroFormat();
    }
    // The frame counter that paces markers and channel alternation starts again with the call.
    m_frameCounter = 0;
    SetState(kConnected);
}

void CISDN::Poll() {
    for (int i = 0; i < GetChannelCount(); ++i) {
        // Before the call is up, messages are processed here; once it is up, the receive loop
        // below does it after sending.
        if (m_state != kConnected) m_channels[i]->ProcessMessages();
        if (m_channels[i]->IsStateChanged()) OnChannelStateChange(i);
    }
    if (m_state == kDialling) {
        // While dialling, bytes already received are thrown away.
        for (auto& app : m_channels) app->ClearReceived();
        if (m_dialTimer.IsRunning() && m_dialTimer.IsExpired()) {
            // The next channel to call is the one at index m_connected, the count of those already
            // up.
            if (m_connected < GetChannelCount()) m_channels[m_connected]->Connect(m_cip);
            m_dialTimer.Stop();
        }
        return;
    }
    if (m_state != kConnected) return;
    SendPass();
    // The state is checked on each turn, because OnChannelStateChange may end the call partway
    // through.
    for (int i = 0; i < GetChannelCount() && m_state == kConnected; ++i) {
        m_channels[i]->ProcessMessages();
        const int n = m_channels[i]->Read(m_readBuffer.data(), kMaxRead);
        // Reversed in place, so every path sees bytes in the order the table gives.
        for (int k = 0; k < n; ++k) m_readBuffer[k] = m_reverse[m_readBuffer[k]];
        if (n > 0) DistributeReceived(i, m_readBuffer.data(), n);
        if (m_channels[i]->IsStateChanged()) OnChannelStateChange(i);
    }
    if (m_state == kConnected) RunReceivePaths();
}

void CISDN::DistributeReceived(int channel, const uint8_t* bytes, int n) {
    if (m_order[0] < 0) {
        m_order[0] = channel;
        m_order[1] = channel == 1 ? 0 : 1;
    }
    // Bytes go only to the paths that carry the current receive format.
    for (CIsdnReceivePath* path : m_paths) {
        if (path->Carries(m_receiveFormat)) path->Write(channel, bytes, n);
    }
}

void CISDN::RunReceivePaths() {
    // A copy, since a path run in this loop may change m_receiveFormat.
    const AudioFormat began = m_receiveFormat;
    for (CIsdnReceivePath* path : m_paths) {
        if (!path->Carries(m_receiveFormat)) continue;
        // A stream lost in this pass is looked for again with the next
        // bytes, not by the paths that find its coding at other rates.
        if (began.codingType != 0 && path->Finds(began.codingType) && !path->Carries(began)) continue;
        RunPath(*path);
    }
}

void CISDN::RunEveryReceivePath() {
    const AudioFormat none = ZeroFormat();
    for (CIsdnReceivePath* path : m_paths) {
        if (path->Carries(none)) RunPath(*path);
    }
}

// What the path has for the receive buffer, as far as it has room.
void CISDN::RunPath(CIsdnReceivePath& path) {
    // A pass reads only whole units, at most the free receive room, kMaxRead or what the path has:
    // with room 1000 and a unit of 384, 768 bytes are taken.
    const int passes = path.HandsOnFrames() ? kMaxFramesPerPoll : 1;
    for (int pass = 0; pass < passes; ++pass) {
        path.Run();
        // The G.722 lock is thrown away, and no other pass runs, while apt-X sync shows.
        if (IsAptxTakenForG722(path)) {
            m_g722.Clear();
            return;
        }
        if (path.IsFormatChanged()) TakeFormat(path);
        // A path whose coding is not the current receive coding hands nothing on.
        if (!path.Finds(m_receiveFormat.codingType)) return;
        const int unit = path.ReadUnit(m_receiveFormat);
        if (unit <= 0) return;
        int room = std::min({m_receiveLimit - m_receiveFill, kMaxRead, path.Available()});
        room -= room % unit;
        if (room <= 0) return;
        // m_readBuffer is reused, since the bytes read this poll were handed to the paths before
        // any path runs.
        uint8_t* scratch = m_readBuffer.data();
        StoreReceived(scratch, path.Read(scratch, room));
    }
}

// The G.722 detector judges by how often bits are set, which the code words
// of apt-X can satisfy too: a lock it finds on bytes that show apt-X sync is
// an apt-X stream the apt-X paths have lost for a moment (damaged or
// slipped), and played as G.722 it would be noise. A real G.722 stream shows
// no apt-X sync and is taken once the last of it is forgotten.
bool CISDN::IsAptxTakenForG722(const CIsdnReceivePath& path) const {
    if (&path != &m_g722 || !m_g722.IsFormatChanged() || !m_g722.IsLocked()) return false;
    return m_aptx.ShowsOwnSync() || m_aptxFramed[0].ShowsOwnSync() || m_aptxFramed[1].ShowsOwnSync();
}

void CISDN::TakeFormat(CIsdnReceivePath& path) {
    // Paths that do not hand on frames have their format applied as it stands.
    if (!path.HandsOnFrames()) {
        path.GetFormat(&m_receiveFormat);
        ApplyReceiveFormat();
        return;
    }
    AudioFormat f;
    path.GetFormat(&f);
    const int oldMode = m_receiveFormat.deviceMode;
    // On an answered call with a peer marker, joint stereo already in use is kept.
    if (m_answered && m_peerMarker && oldMode == DEVICEMODE_JOINT_STEREO) f.deviceMode = DEVICEMODE_JOINT_STEREO;
    m_receiveFormat = f;
    // Stereo turning into joint stereo only flags the change; any other change applies the format
    // and flushes the path.
    if (oldMode == DEVICEMODE_STEREO && f.deviceMode == DEVICEMODE_JOINT_STEREO) {
        m_receiveFormatChanged = 1;
    } else {
        ApplyReceiveFormat();
        path.Flush();
    }
}

void CISDN::ApplyReceiveFormat() {
    // An apt-X stream with no option, on a call we placed whose send mode is not mono, is marked
    // stereo with its rate halved: 32000 becomes 16000.
    m_receiveFormat.direction = 0;
    const IsdnCarriage carriage = IsdnCarriageOf(m_receiveFormat.codingType);
    // A stream with no sync to tell its mode by, on a call we placed in
    // stereo, is taken as our own stereo.
    if (IsAptx(carriage) && !m_receiveFormat.aptxOption && !m_answered && m_sendFormat.deviceMode != DEVICEMODE_MONO) {
        m_receiveFormat.deviceMode = DEVICEMODE_STEREO;
        m_receiveFormat.sampleRate /= 2;
    }
    // A 64 kbit/s Layer II stream with a peer marker switches to filler frames and marker mode 10;
    // other Layer II leaves the change flag alone here.
    if (carriage == IsdnCarriage::kMpegLayer2 && m_peerMarker && m_receiveFormat.bitRate == 64000) {
        m_fillerFrames = 1;
        m_markerMode = 10;
    } else if (carriage != IsdnCarriage::kMpegLayer2) {
        m_receiveFormatChanged = 1;
    }
    // The receive buffer is filled to at most one frame of the new format, and the startup drop
    // count begins at 0.
    m_receiveLimit = std::min(static_cast<int>(m_receive.size()), m_receiveFormat.frameBytes);
    m_dropCounter = 0;
}

void CISDN::StoreReceived(uint8_t* bytes, int n) {
    if (m_receiveFormat.codingType == 0 || n <= 0) return;
    // All of n is stored, or none of it.
    if (m_receiveLimit - m_receiveFill < n) return;
    const bool layer2 = IsdnCarriageOf(m_receiveFormat.codingType) == IsdnCarriage::kMpegLayer2;
    if (layer2 && m_receiveFormat.bitRate == 64000) {
        CheckAncillaryMarker(bytes, n);
        if (m_fillerFrames) return;
    }
    // Once a peer marker is seen, only 128 kbit/s streams are stored.
    if (m_peerMarker && m_receiveFormat.bitRate != 128000) return;
    if (m_dropCounter != -1) {
        const int frame = std::max(1, m_receiveFormat.frameBytes);
        // Counts frames rather than calls: with 384-byte frames, 768 bytes add 2, and storing
        // begins once 10 are counted.
        m_dropCounter += std::max(1, n / frame);
        if (m_dropCounter < kStartupDropBlocks) return;
        m_dropCounter = -1;
        m_receiveFormatChanged = 1;
    }
    // The CRC is not carried on: the frame loses it and says so. Its tail
    // keeps its place in the frame-sized blocks, cleared rather than stale.
    if (layer2 && n > 6 && (bytes[1] & 1) == 0) {
        bytes[1] |= 1;
        std::memmove(bytes + 4, bytes + 6, static_cast<size_t>(n - 6));
        bytes[n - 2] = 0;
        bytes[n - 1] = 0;
    }
    std::memcpy(m_receive.data() + m_receiveFill, bytes, static_cast<size_t>(n));
    m_receiveFill += n;
}

void CISDN::CheckAncillaryMarker(const uint8_t* frame, int n) {
    // Only a call with both channels up is checked, and the marker is the frame's last byte.
    if (n <= 0 || m_connected < 2) return;
    const int m = frame[n - 1];
    // Both channels carry the frames; the aligner takes them from one.
    if (IsPeerMarker(m, m_mpeg.FirstChannel())) {
        m_peerMarker = 1;
        // A marker seen while the mode is 20, 21 or 22 changes nothing more.
        if (m_markerMode != 20 && m_markerMode != 21 && m_markerMode != 22) {
            m_fillerFrames = 1;
            // On an answered call, our own send mode becomes the received mode, when we have one.
            if (m_answered && m_sendFormat.deviceMode != 0) m_receiveFormat.deviceMode = m_sendFormat.deviceMode;
            m_receiveFormatChanged = 1;
            m_markerMode = 20;
            m_frameCounter = 8;
        }
    }
    // A last byte of 0 with no peer marker yet sets marker mode 1.
    if (!m_peerMarker && m == 0) m_markerMode = 1;
}

void CISDN::GetReceiveFormat(AudioFormat* format) {
    if (format) {
        *format = m_receiveFormat;
        // An answered peer-marker call is reported as 128 kbit/s Layer II. A placed one still
        // sending 64 kbit/s filler frames is reported with no coding.
        if (m_peerMarker && m_answered) {
            format->codingType = CodingCarriedAs(IsdnCarriage::kMpegLayer2);
            format->bitRate = 128000;
        } else if (m_peerMarker && m_fillerFrames && m_receiveFormat.bitRate == 64000) {
            format->codingType = 0;
        }
    }
    m_receiveFormatChanged = 0;
}

int CISDN::ReadAudio(uint8_t* dst, int len) {
    if (m_state != kConnected || !dst || len <= 0) return 0;
    // Takes up to len bytes from the front and moves the rest down.
    const int take = std::min(len, m_receiveFill);
    if (take <= 0) return 0;
    std::memcpy(dst, m_receive.data(), static_cast<size_t>(take));
    std::memmove(m_receive.data(), m_receive.data() + take, static_cast<size_t>(m_receiveFill - take));
    m_receiveFill -= take;
    return take;
}

int CISDN::GetSendSpace() { return std::max(0, m_sendLimit - m_queued); }

int CISDN::WriteAudio(const uint8_t* src, int len) {
    // All or nothing: 1 when the whole len was queued (0 included), never a byte count.
    if (m_state != kConnected || !src || len < 0 || GetSendSpace() < len) return 0;
    std::memcpy(m_send.data() + m_queued, src, static_cast<size_t>(len));
    m_queued += len;
    return 1;
}

int CISDN::SendControl(int type, const void* data, int len) {
    (void)type;
    (void)data;
    (void)len;
    // The type and data are not sent. The result is 1 with a peer marker or for a coding that is
    // neither none nor MPEG, and 0 otherwise.
    if (m_peerMarker) return 1;
    const IsdnCarriage c = IsdnCarriageOf(m_sendFormat.codingType);
    return c != IsdnCarriage::kNone && !IsMpeg(c) ? 1 : 0;
}

void CISDN::SetSendFormat(const AudioFormat* format) {
    if (!format) return;
    const AudioFormat& f = *format;
    // The same coding, rate and bit rate in the same mode returns with the queue untouched. Stereo
    // turning into joint stereo takes the format without a restart.
    if (f.codingType == m_sendFormat.codingType && f.sampleRate == m_sendFormat.sampleRate &&
        f.bitRate == m_sendFormat.bitRate) {
        if (f.deviceMode == m_sendFormat.deviceMode) return;
        if (m_sendFormat.deviceMode == DEVICEMODE_STEREO && f.deviceMode == DEVICEMODE_JOINT_STEREO) {
            m_sendFormat = f;
            return;
        }
    }
    m_sendFormat = f;
    const IsdnCarriage carriage = IsdnCarriageOf(f.codingType);
    // The bearer and marker mode are chosen only while idle; a call in progress keeps them.
    if (m_state == kIdle) {
        m_cip = carriage == IsdnCarriage::kSpeech ? 1 : 2;
        m_markerMode = carriage == IsdnCarriage::kMpegLayer2 && f.bitRate == 64000 ? 10 : 0;
    }
    int limit = f.frameBytes;
    // The queue holds one frame, or two in the cases listed: a 384-byte frame at 32000 Hz allows
    // 768. The limit is clamped to the buffer.
    if (m_fillerFrames || m_channelMode == 0 || carriage == IsdnCarriage::kMpegLayer3 || f.sampleRate == 24000 ||
        f.sampleRate == 32000)
        limit *= 2;
    m_sendLimit = std::clamp(limit, 0, static_cast<int>(m_send.size()));
    // The queue is emptied on every real change of format.
    m_queued = 0;
    m_sendRestart = 1;
    ApplySendWindow();
}

void CISDN::ApplySendWindow() {
    const int s = m_sendFormat.frameBytes;
    int value = -1;
    // With no frame size each channel gets a window of -1. With a peer marker it is one and a half
    // frames, 576 for 384. At 64 kbit/s it is one frame, for Layer II half and for Layer III one;
    // other codings leave the windows as they were.
    if (s > 0) {
        if (m_peerMarker) value = s + s / 2;
        else if (m_sendFormat.bitRate == 64000) value = s;
        else if (SendCarriage() == IsdnCarriage::kMpegLayer2) value = s / 2;
        else if (SendCarriage() == IsdnCarriage::kMpegLayer3) value = s;
        else return;
    }
    for (auto& app : m_channels) app->SetWindow(value);
}

int CISDN::CanSendBlock() {
    const int b = m_sendFormat.frameBytes;
    // Nothing is sent before the first received bytes have fixed the channel order.
    if (b <= 0 || m_order[0] < 0) return 0;
    if (m_sendFormat.bitRate == 64000) return m_channels[0]->GetSendSpace() >= b ? 1 : 0;
    if (SendCarriage() == IsdnCarriage::kMpegLayer2 && m_sendFormat.bitRate == 128000) {
        if (GetChannelCount() < 2) return 0;
        return m_channels[0]->GetSendSpace() >= b / 2 && m_channels[1]->GetSendSpace() >= b / 2 ? 1 : 0;
    }
    // Alternating codings use channel 0 on an even counter and channel 1 on an odd one.
    const int channel = m_frameCounter & 1;
    if (channel >= GetChannelCount()) return 0;
    return m_channels[channel]->GetSendSpace() >= b ? 1 : 0;
}

// One block of the send coding in the framing its coding and bit rate take.
int CISDN::SendBlock(const uint8_t* frame, int n) {
    // Filler frames go out in place of the given frame while they last.
    if (m_fillerFrames) {
        const int length = CBChannelFraming::FillerFrame(m_sendFormat.sampleRate, m_half[0].data());
        if (length == 0) return 0;
        return SendOneFrameBlock(m_half[0].data(), length);
    }
    if (n <= 0 || n > static_cast<int>(m_block.size())) return 0;
    if (m_sendFormat.bitRate == 64000) return SendOneFrameBlock(frame, n);
    if (m_sendFormat.bitRate != 128000) return 0;
    switch (SendCarriage()) {
        case IsdnCarriage::kBlocks: return SendOneFrameBlock(frame, n);
        case IsdnCarriage::kMpegLayer2: return SendSplitLayer2(frame, n);
        case IsdnCarriage::kMpegLayer3: return SendAlternateLayer3(frame, n);
        default: return 0;
    }
}

int CISDN::SendOneFrameBlock(const uint8_t* frame, int n) {
    // Layer III is inverted as well as bit-reversed on the line.
    const uint8_t flip = SendCarriage() == IsdnCarriage::kMpegLayer3 ? 0xFF : 0x00;
    for (int i = 0; i < n; ++i) m_block[i] = static_cast<uint8_t>(m_reverse[frame[i]] ^ flip);
    const int x = m_frameCounter;
    const int first = CBChannelFraming::OneFrameMarker(m_markerMode, x, 0);
    // A marker of -1 or below leaves the frame's last byte as it was; the second channel gets the
    // same block with its own marker.
    if (first >= 0) m_block[n - 1] = static_cast<uint8_t>(first);
    if (!m_channels[0]->Send(m_block.data(), n)) return 0;
    if (GetChannelCount() > 1 && m_channels[1]->IsConnected()) {
        const int second = CBChannelFraming::OneFrameMarker(m_markerMode, x, 1);
        if (second >= 0) m_block[n - 1] = static_cast<uint8_t>(second);
        m_channels[1]->Send(m_block.data(), n);
    }
    // Mode 22 reaching frame 31 ends the filler frames, and on an answered call the send side
    // restarts.
    if (m_markerMode == 22 && x == 31) {
        m_fillerFrames = 0;
        if (m_answered) m_sendRestart = 1;
    }
    m_markerMode = CBChannelFraming::NextMarkerMode(m_markerMode, x);
    // The counter wraps at 32: 31 is followed by 0.
    m_frameCounter = (x + 1) & 0x1F;
    return 1;
}

int CISDN::SendSplitLayer2(const uint8_t* frame, int n) {
    if (GetChannelCount() < 2 || (n & 1)) return 0;
    // The counter moves on only once both halves have been sent: 31 becomes 0.
    const int c = (m_frameCounter + 1) & 0x1F;
    CBChannelFraming::SplitLayer2(frame, n, c, m_half[0].data(), m_half[1].data());
    if (!m_channels[0]->Send(m_half[0].data(), n / 2) || !m_channels[1]->Send(m_half[1].data(), n / 2)) return 0;
    m_frameCounter = c;
    if (m_peerMarker && c == 31 && m_markerMode == 22 && m_receiveFormat.bitRate == 64000) m_markerMode = 10;
    return 1;
}

int CISDN::SendAlternateLayer3(const uint8_t* frame, int n) {
    const int channel = m_frameCounter & 1;
    if (channel >= GetChannelCount()) return 0;
    // Marked in a copy, so the caller's frame is left as it was.
    std::memcpy(m_half[0].data(), frame, static_cast<size_t>(n));
    CBChannelFraming::MarkLayer3(m_half[0].data(), n, m_frameCounter);
    for (int i = 0; i < n; ++i) m_block[i] = static_cast<uint8_t>(~m_reverse[m_half[0][i]]);
    if (!m_channels[channel]->Send(m_block.data(), n)) return 0;
    m_frameCounter = (m_frameCounter + 1) & 0x1F;
    return 1;
}

void CISDN::SendPass() {
    const int b = m_sendFormat.frameBytes;
    // At most one block per poll; starved means less than a frame was queued.
    if (m_sendFormat.codingType == 0 || m_order[0] < 0) return;
    if (IsAptx(SendCarriage())) {
        SendAptxPass();
        return;
    }
    if (!CanSendBlock()) return;
    if (!m_fillerFrames && m_queued < b) {
        m_sendStarved = 1;
        return;
    }
    if (!SendBlock(m_send.data(), b)) return;
    m_sendStarved = 0;
    m_sendRestart = 0;
    // While filler frames go out, queued audio is used a frame at a time only when more than one
    // frame waits.
    if (m_fillerFrames && m_queued <= b) return;
    std::memmove(m_send.data(), m_send.data() + b, static_cast<size_t>(m_queued - b));
    m_queued -= b;
}

// apt-X goes to its paths as the encoder made it; they send whole B3 blocks
// on every channel that has room for one.
void CISDN::SendAptxPass() {
    const int b = m_sendFormat.frameBytes;
    const bool oneChannel = m_sendFormat.bitRate == 64000;
    // Only 64 kbit/s, or 128 kbit/s with two channels, is sent.
    if (!oneChannel && (m_sendFormat.bitRate != 128000 || GetChannelCount() < 2)) return;
    uint8_t* block = m_block.data();
    if (SendCarriage() == IsdnCarriage::kAptx && oneChannel) {
        // At most one encoder frame a pass moves into the path, and only if the path takes it.
        if (b > 0 && m_queued >= b && m_aptx.WriteSend(m_send.data(), b)) {
            std::memmove(m_send.data(), m_send.data() + b, static_cast<size_t>(m_queued - b));
            m_queued -= b;
        }
        if (m_channels[0]->GetSendSpace() < m_blockLength) return;
        if (m_aptx.SendAvailable() < m_blockLength) {
            m_sendStarved = 1;
            return;
        }
        m_sendStarved = 0;
        m_aptx.ReadSend(block, m_blockLength);
        m_channels[0]->Send(block, m_blockLength);
        // A second connected channel gets a copy of the same block.
        if (GetChannelCount() > 1 && m_channels[1]->IsConnected()) m_channels[1]->Send(block, m_blockLength);
        return;
    }
    // Path 0 frames for one channel and path 1 for two.
    CIsdnAptxFramedPath& path = m_aptxFramed[oneChannel ? 0 : 1];
    if (b > 0 && m_queued >= b && path.WriteSend(m_send.data(), b)) {
        std::memmove(m_send.data(), m_send.data() + b, static_cast<size_t>(m_queued - b));
        m_queued -= b;
    }
    path.Frame();
    const int lines = oneChannel ? 1 : 2;
    for (int i = 0; i < lines; ++i) {
        const int channel = oneChannel ? 0 : m_order[i];
        if (m_channels[channel]->GetSendSpace() < m_blockLength) continue;
        if (path.SendAvailable(i) < m_blockLength) {
            m_sendStarved = 1;
            continue;
        }
        m_sendStarved = 0;
        path.ReadSend(i, block, m_blockLength);
        m_channels[channel]->Send(block, m_blockLength);
        if (oneChannel && GetChannelCount() > 1 && m_channels[1]->IsConnected()) m_channels[1]->Send(block, m_blockLength);
    }
}
