/*
 * Runs an ASIO sound driver at 48 kHz with two input and two output channels, and passes 16-bit
 * audio between the driver's callback thread and the engine thread. Drivers are listed from the
 * registry and created through COM by their class id. The calls go in this order:
 * EnumerateDrivers, SelectDriver, Open, the Set*Format calls and Start, and later Stop and Close.
 * On the driver thread, BufferSwitch copies each input half buffer into a free capture ring block
 * and fills each output half from the oldest full play block. On the engine thread, Write and
 * Service feed the play FIFO and ring, and ServiceCapture and Read drain the capture ring. Each
 * ring block has a full flag and a sequence stamp, and these are the only handover between the two
 * threads.
 */
#include "audio/AsioDevice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/WaveOutDevice.h"
#include "common/Codes.h"
#include "platform/Clock.h"
#include "platform/FileApi.h"
#include "platform/Registry.h"
#include "platform/WinError.h"

// The only instance the static driver callbacks can reach. It is set before createBuffers and
// cleared when start fails or after Stop, so a callback that comes outside that window returns at
// once.
std::atomic<CAsioDevice*> CAsioDevice::s_device{nullptr};

namespace {

// Truncates toward zero, then clamps to the int16 range: 40000.7 gives 32767 and -3.9 gives -3.
int16_t Clamp16(double v) { return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0)); }

// Maps 8000 to 48 and 16000 to 32; every other rate gets 96. The value is passed as the last
// argument of the converter's Init.
int ConverterParam(int rate) { return rate == 8000 ? 48 : rate == 16000 ? 32 : 96; }

std::string Lower(std::string s) {
    // Casting to unsigned char first keeps bytes above 127 from reaching tolower as negative
    // values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts only REG_SZ values. The buffer is zeroed and at most size-1 bytes are read, so the text
// always ends in a NUL even when the stored value has none.
bool QueryString(HKEY key, const char* name, char* buffer, DWORD size) {
    DWORD type = 0, got = size - 1;
    std::memset(buffer, 0, size);
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) == ERROR_SUCCESS &&
           type == REG_SZ;
}

bool FileExists(const std::string& path) {
    // Opens with read and write sharing, so a file that another handle already holds open still
    // counts as present.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// The in-process server registered for a class id text, found the way the
// driver list is read: every class id key compared in lower case.
bool FindServer(const std::string& clsidText, std::string* path) {
    HKEY classes = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "clsid", 0, KEY_READ, &classes) != ERROR_SUCCESS) return false;
    const std::string want = Lower(clsidText);
    bool found = false;
    char name[128];
    // Stops at the first key whose name matches.
    for (DWORD i = 0; !found && RegEnumKeyA(classes, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        if (Lower(name) != want) continue;
        HKEY server = nullptr;
        const std::string sub = std::string(name) + "\\InprocServer32";
        // A matching key without an InprocServer32 subkey ends the search with no result.
        if (RegOpenKeyExA(classes, sub.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS) break;
        char text[513];
        // The empty name reads the key's default value, which holds the server's path.
        if (QueryString(server, "", text, sizeof text)) {
            *path = text;
            found = true;
        }
        RegCloseKey(server);
        break;
    }
    RegCloseKey(classes);
    return found;
}

}  // namespace

CAsioDevice::~CAsioDevice() { Close(); }

// ---- driver list ----

int CAsioDevice::EnumerateDrivers() {
    // The list is read only once. After that, every call returns success without reading the
    // registry again.
    if (m_state != kNotListed) return 1;
    AsioInstallDrivers();
    m_drivers.clear();
    HKEY asio = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\asio", 0, KEY_READ, &asio) == ERROR_SUCCESS) {
        char name[129];
        for (DWORD i = 0; RegEnumKeyA(asio, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(asio, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
            char clsid[257], description[129];
            std::string path;
            DriverRecord r;
            // A driver is listed only if its clsid is a string value, a server is registered for
            // it, that file opens, and the text parses as a CLSID. Any other subkey is skipped in
            // silence.
            if (QueryString(key, "clsid", clsid, sizeof clsid) && FindServer(clsid, &path) && FileExists(path) &&
                CLSIDFromString(Lower(clsid).c_str(), &r.clsid) == S_OK) {
                // The index is the position in m_drivers, so indices stay dense even when registry
                // keys are skipped.
                r.index = static_cast<int>(m_drivers.size());
                r.path = path.substr(0, 512);
                // Falls back to the registry key's own name when there is no description value.
                r.name = QueryString(key, "description", description, sizeof description) ? description : name;
                m_drivers.push_back(r);
            }
            RegCloseKey(key);
        }
        RegCloseKey(asio);
    }
    m_driverCount = static_cast<int>(m_drivers.size());
    m_state = kClosed;
    m_errorText.clear();
    return 1;
}

// Only records the choice. Open checks the index, and PrepareChannels and Start use the first
// channels as pairs: first and first+1.
void CAsioDevice::SelectDriver(int index, int firstInput, int firstOutput) {
    m_driverIndex = index;
    m_firstInput = firstInput;
    m_firstOutput = firstOutput;
}

int CAsioDevice::GetDriverName(int index, char* dst, int width) const {
    // On bad arguments it returns 0 and leaves dst as it was.
    if (dst == nullptr || width <= 0 || index < 0 || index >= m_driverCount) return 0;
    const std::string& name = m_drivers[static_cast<size_t>(index)].name;
    if (static_cast<int>(name.size()) < width) {
        std::memcpy(dst, name.c_str(), name.size() + 1);
    } else if (width >= 5) {
        // Keeps width-4 characters and adds three dots and a NUL. With width 10 and a 15-character
        // name, 6 characters plus "..." fill all 10 bytes.
        std::snprintf(dst, static_cast<size_t>(width), "%.*s...", width - 4, name.c_str());
    } else {
        // Too short for the dots: as much of the name as fits.
        std::snprintf(dst, static_cast<size_t>(width), "%.*s", width - 1, name.c_str());
    }
    return 1;
}

// ---- life cycle ----

void CAsioDevice::Fail(const char* text) {
    // A null text keeps the message that was already set.
    if (text) m_errorText = text;
    if (m_driver) {
        m_driver->Release();
        m_driver = nullptr;
        Sleep(250);
    }
    // m_followIn is not freed here, so AllocateBuffers reuses it on a later Open.
    FreeBuffers();
}

int CAsioDevice::Open(void* window, int probeOnly) {
    // Opening again while already open succeeds and changes nothing.
    if (m_state == kProbing || m_state == kPrepared || m_state == kRunning) return 1;
    // Fails before EnumerateDrivers (state kNotListed) or while a driver object is still held.
    if (m_state != kClosed || m_driver) return 0;
    // No driver selected: fails without setting any error text.
    if (m_driverIndex == -1) return 0;
    if (m_driverIndex < 0 || m_driverIndex >= m_driverCount) {
        m_errorText = "ASIO device does not exist or is already open.";
        return 0;
    }
    const CLSID& id = m_drivers[static_cast<size_t>(m_driverIndex)].clsid;
    void* object = nullptr;
    // ASIO drivers use their class id as the interface id as well, so the same CLSID is passed
    // twice.
    if (CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, &object) != S_OK || object == nullptr) {
        m_errorText = "ASIO device does not exist or is already open.";
        return 0;
    }
    m_driver = static_cast<IAsioDriver*>(object);
    if (!m_driver->init(window)) {
        Fail("ASIO driver init failed - you may wish to reinstall the driver\n");
        return 0;
    }
    // The rate comes first because the block size and channel checks in PrepareChannels are made
    // with the driver at 48 kHz.
    if (!SetRate()) {
        Fail("Unable to set ASIO samplerate.");
        return 0;
    }
    if (!PrepareChannels()) {
        Fail("Unable to prepare the ASIO device.");
        return 0;
    }
    // A block the capture FIFO cannot take would never leave the ring.
    if (m_blockSamples * 4 > kCaptureFifoBytes) {
        char text[160];
        std::snprintf(text, sizeof text, "The ASIO buffer of %d samples is larger than the capture buffer (%d).",
                      m_blockSamples, kCaptureFifoBytes / 4);
        Fail(text);
        return 0;
    }
    // A probe checks the driver but allocates no ring. It ends in kProbing, which Start refuses
    // because it needs kPrepared.
    if (!probeOnly && !AllocateBuffers()) {
        Fail("Not enough memory for the ASIO device.");
        return 0;
    }
    m_state = probeOnly ? kProbing : kPrepared;
    // Both buffering modes start unset, so a new session must choose its modes again.
    m_captureBuffering.store(CAPTURE_NOT_SET, std::memory_order_release);
    m_playBuffering = PLAYBACK_NOT_SET;
    m_errorText.clear();
    return 1;
}

int CAsioDevice::SetRate() {
    ASIOSampleRate rate = 0;
    // A driver already at 48 kHz is accepted without asking it to change.
    if (m_driver->getSampleRate(&rate) == ASE_OK && rate == 48000.0) return 1;
    return m_driver->canSampleRate(48000.0) == ASE_OK && m_driver->setSampleRate(48000.0) == ASE_OK;
}

int CAsioDevice::PrepareChannels() {
    if (m_driver->getChannels(&m_inputChannels, &m_outputChannels) != ASE_OK) return 0;
    if (m_inputChannels <= 0 || m_outputChannels <= 0) return 0;
    long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    if (m_driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity) != ASE_OK) return 0;
    // The setting is multiplied by 48 and then clamped to the driver's limits. A setting of 10
    // gives 480 samples, and with a driver maximum of 2048, a setting of 100 gives 2048. The
    // preferred size and the granularity are not used.
    long n = static_cast<long>(m_blockSetting) * 48;
    n = std::max(n, minSize);
    n = std::min(n, maxSize);
    if (n <= 0) return 0;
    m_blockSamples = static_cast<int>(n);
    for (int i = 0; i < 4; ++i) {
        ASIOChannelInfo info;
        info.isInput = i < 2 ? ASIOTrue : ASIOFalse;
        // Slots 0 and 1 are the input pair and slots 2 and 3 the output pair, each starting at the
        // selected first channel.
        info.channel = (i < 2 ? m_firstInput : m_firstOutput) + (i % 2);
        if (m_driver->getChannelInfo(&info) != ASE_OK) return 0;
        // Only 16-bit and 32-bit little-endian integer samples are handled by SampleAt and
        // PutSample. Any other format fails the open.
        if (info.type != ASIOSTInt16LSB && info.type != ASIOSTInt32LSB) return 0;
        m_channelType[i] = info.type;
    }
    // Records whether the driver takes outputReady. If it does, BufferSwitch calls it after each
    // playback block.
    m_postOutput = m_driver->outputReady() == ASE_OK ? 1 : 0;
    return 1;
}

int CAsioDevice::AllocateBuffers() {
    const size_t blockBytes = static_cast<size_t>(m_blockSamples) * 4;
    // Zero-initialised. The first kRingBlocks slots of blockBytes each are the capture ring, and
    // the next kRingBlocks slots are the play ring. Each slot holds m_blockSamples stereo 16-bit
    // frames.
    m_ringData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_blockSamples) * 96 + 192]());
    m_fifoArea.reset(new (std::nothrow) uint8_t[kFifoAreaBytes]());
    if (!m_followIn) m_followIn.reset(new (std::nothrow) int16_t[kFollowInBytes / 2]());
    // Any failed allocation returns 0. Open then calls Fail, which releases whatever was
    // allocated.
    if (!m_ringData || !m_fifoArea || !m_followIn) return 0;
    for (int i = 0; i < kRingBlocks; ++i) {
        m_captureRing[i].data = reinterpret_cast<int16_t*>(m_ringData.get() + static_cast<size_t>(i) * blockBytes);
        m_playRing[i].data =
            reinterpret_cast<int16_t*>(m_ringData.get() + static_cast<size_t>(kRingBlocks + i) * blockBytes);
    }
    return 1;
}

void CAsioDevice::FreeBuffers() {
    for (int i = 0; i < kRingBlocks; ++i) m_captureRing[i].data = m_playRing[i].data = nullptr;
    m_ringData.reset();
    m_fifoArea.reset();
}

int CAsioDevice::ChannelBytes(int channel) const {
    // Bytes in one half buffer of a channel: 480 samples of 32-bit data take 1920 bytes.
    return m_blockSamples * (m_channelType[channel] == ASIOSTInt16LSB ? 2 : 4);
}

int CAsioDevice::Start() {
    if (m_state == kRunning) return 1;
    if (m_state != kPrepared || !m_driver || !m_ringData) return 0;
    for (int i = 0; i < 4; ++i) {
        m_bufferInfos[i] = ASIOBufferInfo{};
        m_bufferInfos[i].isInput = i < 2 ? ASIOTrue : ASIOFalse;
        m_bufferInfos[i].channelNum = (i < 2 ? m_firstInput : m_firstOutput) + (i % 2);
    }
    // All ring blocks start empty, and the counters restart, so stamps begin again at 0.
    for (int i = 0; i < kRingBlocks; ++i) {
        m_captureRing[i].full.store(0, std::memory_order_relaxed);
        m_playRing[i].full.store(0, std::memory_order_relaxed);
    }
    m_captureSequence = m_playSequence = m_captureTaken = 0;
    m_underrunRun = 0;
    m_resetRequested.store(0, std::memory_order_relaxed);
    m_lostBlocks.store(0, std::memory_order_relaxed);
    m_underruns.store(0, std::memory_order_relaxed);
    m_repeats.store(0, std::memory_order_relaxed);
    m_playInserted = m_playDropped = m_captureInserted = m_captureDropped = 0;
    m_callbacks.bufferSwitch = &CAsioDevice::BufferSwitch;
    m_callbacks.sampleRateDidChange = &CAsioDevice::SampleRateChanged;
    m_callbacks.asioMessage = &CAsioDevice::AsioMessage;
    m_callbacks.bufferSwitchTimeInfo = &CAsioDevice::BufferSwitchTimeInfo;
    s_device.store(this, std::memory_order_release);  // before the driver can call back
    const ASIOError c = m_driver->createBuffers(m_bufferInfos, 4, m_blockSamples, &m_callbacks);
    char text[96];
    if (c != ASE_OK) {
        s_device.store(nullptr, std::memory_order_release);
        std::snprintf(text, sizeof text, "Not enough memory for the ASIO device: %ld.", c);
        m_errorText = text;
        return 0;
    }
    // Both halves of every channel are zeroed, so the first switches play silence and a repeat on
    // underrun copies zeros.
    for (int i = 0; i < 4; ++i)
        for (void* half : m_bufferInfos[i].buffers)
            if (half) std::memset(half, 0, static_cast<size_t>(ChannelBytes(i)));
    const ASIOError s = m_driver->start();
    if (s != ASE_OK) {
        m_driver->disposeBuffers();  // stops the driver's thread first
        s_device.store(nullptr, std::memory_order_release);
        std::snprintf(text, sizeof text, "Unable to start the ASIO device: %ld.", s);
        m_errorText = text;
        return 0;
    }
    // Clearing the pause here means a pause made before Stop does not outlast a restart.
    m_state = kRunning;
    m_underrunFlag.store(0, std::memory_order_relaxed);
    m_playDrift = 0;
    m_outputPaused.store(0, std::memory_order_release);
    m_errorText.clear();
    return 1;
}

int CAsioDevice::Stop() {
    if (m_state != kRunning) return 1;
    // Stop comes before disposeBuffers so that no buffer switch runs on freed buffers.
    m_driver->stop();
    m_driver->disposeBuffers();
    // The driver's thread has ended: nothing can reach the device any more.
    m_captureFill = m_playFill = m_monitorFill = 0;
    m_captureCapacity = m_playCapacity = 0;
    m_captureOn.store(0, std::memory_order_release);
    m_playOn.store(0, std::memory_order_release);
    m_monitorPrimed = 0;
    m_underrunFlag.store(0, std::memory_order_relaxed);
    m_overrunFlag.store(0, std::memory_order_relaxed);
    m_outputPaused.store(0, std::memory_order_relaxed);
    s_device.store(nullptr, std::memory_order_release);
    // The ring memory and the driver are kept, so Start can follow directly.
    m_state = kPrepared;
    return 1;
}

void CAsioDevice::Close() {
    // The modes are reset before Stop, and even when the device never ran.
    m_captureBuffering.store(CAPTURE_NOT_SET, std::memory_order_release);
    m_playBuffering = PLAYBACK_NOT_SET;
    if (m_state == kRunning) Stop();
    // A device whose drivers were never listed stays unlisted, so Open keeps refusing it.
    if (m_state != kNotListed) m_state = kClosed;
    if (m_driver) {
        m_driver->Release();
        m_driver = nullptr;
        Sleep(250);
    }
    FreeBuffers();
}

// ---- formats and modes ----

void CAsioDevice::CaptureSizes() {
    const int ch = m_captureChannels.load(std::memory_order_relaxed);
    // One block in the FIFO's format: 480 samples in stereo give 1920 bytes.
    m_captureBlockBytes = m_blockSamples * ch * 2;
    if (m_captureBuffering.load(std::memory_order_relaxed) != CAPTURE_LINE_LOCKED) {
        // Outside line-locked mode, with 480 samples in stereo, capacity and high mark are both
        // 2*2304+1920 = 6528.
        m_captureCapacity = m_captureHighMark = ch * 2304 + m_captureBlockBytes;
    } else {
        // Line-locked, same example: the high mark is max(3840, 1536)+8 = 3848 and the capacity is
        // 1920+3848 = 5768. The silence count doubles on each call that takes this branch.
        m_captureHighMark = std::max(2 * m_captureBlockBytes, ch * 2304 / 3) + 4 * ch;
        m_captureCapacity = m_captureBlockBytes + m_captureHighMark;
        m_captureSilence *= 2;
    }
    // The cap keeps the FIFO inside its region of m_fifoArea. Trimming the fill drops bytes past a
    // smaller capacity.
    m_captureCapacity = std::min(m_captureCapacity, kCaptureFifoBytes);
    m_captureFill = std::min(m_captureFill, m_captureCapacity);
}

void CAsioDevice::PlaybackSizes() {
    const int ch = m_playChannels.load(std::memory_order_relaxed);
    m_playBlockBytes = m_blockSamples * ch * 2;
    // The delay modes start muted. Only the last branch starts unmuted.
    m_muted = 1;
    if (m_playBuffering == PLAYBACK_VERY_LOW_DELAY) {
        // Very low delay, with 480 samples in stereo (1920-byte blocks): capacity 5768 and high
        // mark 5760.
        m_playCapacity = 3 * m_playBlockBytes + 4 * ch;
        m_playHighMark = 3 * m_playBlockBytes;
    } else if (m_playBuffering == PLAYBACK_LOW_DELAY || m_playBuffering == PLAYBACK_CALL_STEERED) {
        m_playCapacity = kPlayFifoBytes;
        // Same example: the high mark is (13312-2)*4-1920 = 51320, and the low mark is 51320-5760
        // = 45560. The low mark is set only in this branch.
        m_playHighMark = (13312 - ch) * 4 - m_playBlockBytes;
        m_playLowMark = m_playHighMark - 3 * m_playBlockBytes;
    } else {
        m_muted = 0;
        m_playCapacity = m_playHighMark = ch * 4610;
    }
    m_playCapacity = std::min(m_playCapacity, kPlayFifoBytes);
    m_playFill = std::min(m_playFill, m_playCapacity);
}

void CAsioDevice::SetCaptureFormat(int type, int rate, int deviceMode) {
    const int ch = ChannelsOfDeviceMode(deviceMode);
    m_captureChannels.store(ch, std::memory_order_release);
    m_captureMode.store(deviceMode, std::memory_order_release);
    m_captureType = type;
    m_captureRate = rate;
    // Integer division makes this zero for any rate below 48000, so at 8000 or 16000 no leading
    // silence is applied.
    m_captureSilence = ch * (rate / 48000) * 28800;
    // The capture converter goes from the driver's 48 kHz to the caller's rate, with the channel
    // count unchanged.
    m_captureConverter.Init(48000, ch, rate, ch, ConverterParam(rate));
    CaptureSizes();
    // Clears the capture FIFO, which lies after the play FIFO and the monitor area.
    if (m_fifoArea) std::memset(m_fifoArea.get() + kPlayFifoBytes + kMonitorBytes, 0, kCaptureFifoBytes);
    m_captureFill = 0;
    m_captureStretch = 0;
    // Capture is switched on last with a release store, so the driver thread sees the new channel
    // count and mode first.
    m_captureOn.store(1, std::memory_order_release);
}

void CAsioDevice::SetPlaybackFormat(int type, int rate, int deviceMode) {
    // The play side has one or two channels. PlaybackSwitch sends mono to both outputs.
    const int ch = IsTwoChannelMode(deviceMode) ? 2 : 1;
    m_playChannels.store(ch, std::memory_order_release);
    m_playMode.store(deviceMode, std::memory_order_release);
    m_playType = type;
    m_playRate = rate;
    m_playSilence = ch * (rate / 48000) * 17280;
    m_playConverter.Init(rate, ch, 48000, ch, ConverterParam(rate));
    PlaybackSizes();
    // The FIFO starts full of silence.
    if (m_fifoArea) std::memset(m_fifoArea.get(), 0, kPlayFifoBytes);
    // The FIFO counts as full of zeros, so the next Service fills the play ring with silent blocks
    // at once.
    m_playFill = m_playCapacity;
    RestartFollower();
    m_playOn.store(1, std::memory_order_release);
}

void CAsioDevice::SetMonitorFormat(int rate, int deviceMode) {
    const int ch = deviceMode == DEVICEMODE_MONO ? 1 : 2;
    // The output's channel count is read from m_playChannels, so SetPlaybackFormat has to be
    // called first for the monitor to match it.
    m_monitorConverter.Init(rate, ch, 48000, m_playChannels.load(std::memory_order_relaxed), 128);
    if (m_fifoArea) std::memset(m_fifoArea.get() + kPlayFifoBytes, 0, kMonitorBytes);
    m_monitorFill = 0;
    m_monitorPrimed = 0;
}

void CAsioDevice::SetCaptureMode(int captureBuffering) {
    // Setting the same mode again changes nothing, not even the sizes or the silence count.
    if (captureBuffering == m_captureBuffering.load(std::memory_order_relaxed)) return;
    m_captureBuffering.store(captureBuffering, std::memory_order_release);
    CaptureSizes();
}

void CAsioDevice::SetPlaybackMode(int playbackBuffering, int adjust) {
    if (playbackBuffering == PLAYBACK_CALL_STEERED) {
        // In call-steered mode, an adjust of zero or less also ends a pause made by PauseOutput.
        if (m_state == kRunning && m_outputPaused.load(std::memory_order_relaxed) && adjust <= 0)
            m_outputPaused.store(0, std::memory_order_release);
        // A new adjust drops any pending drift. Service then sets a fresh drift when the adjust is
        // positive.
        if (adjust != m_playAdjust) {
            m_playAdjust = adjust;
            m_playDrift = 0;
        }
    } else {
        m_playAdjust = 0;
    }
    if (playbackBuffering != m_playBuffering) {
        m_playBuffering = playbackBuffering;
        PlaybackSizes();
        // The follower restarts with every buffering change, since its levels refer to the old
        // sizes.
        RestartFollower();
    }
}

void CAsioDevice::SetOutputMute(int flag) {
    // Unmuting re-arms the leading silence as ch*17280 samples. Unlike SetPlaybackFormat, this
    // does not scale by rate.
    if (m_muted && !flag) m_playSilence = m_playChannels.load(std::memory_order_relaxed) * 17280;
    m_muted = flag;
}

// Fails unless running. While paused, PlaybackSwitch writes zeros and the FIFO and ring are left
// as they are.
int CAsioDevice::PauseOutput() {
    if (m_state != kRunning) return 0;
    m_outputPaused.store(1, std::memory_order_release);
    RestartFollower();
    return 1;
}

int CAsioDevice::ResumeOutput() {
    if (m_state != kRunning) return 0;
    m_outputPaused.store(0, std::memory_order_release);
    return 1;
}

void CAsioDevice::SetPlayLevel(int x) {
    if (x < 0) {
        m_playGainOn = 1;
        // Only cuts are applied: the gain is e^(-0.1*|x|), so -10 gives about 0.368. Zero or above
        // turns the gain off.
        m_playGain = 1.0 / std::exp2(0.1 * std::abs(x) * M_LOG2E);
    } else {
        m_playGainOn = 0;
        m_playGain = 1.0;
    }
}

void CAsioDevice::SetCaptureLevel(int x) {
    if (x == 0) {
        m_captureGainOn = 0;
        m_captureGain = 1.0;
        return;
    }
    const double f = std::exp2(0.1 * std::abs(x) * M_LOG2E);
    m_captureGainOn = 1;
    // Both directions use e^(0.1*|x|): 10 gives about 2.718 and -10 about 0.368.
    m_captureGain = x > 0 ? f : 1.0 / f;
}

void CAsioDevice::GetCaptureLevels(int* left, int* right) {
    int l = m_captureLeft.load(std::memory_order_relaxed), r = m_captureRight.load(std::memory_order_relaxed);
    if (m_captureGainOn) {
        // The peaks are measured before gain, so the gain is applied here for display, capped at
        // full scale.
        l = static_cast<int>(std::min(l * m_captureGain, 32768.0));
        r = static_cast<int>(std::min(r * m_captureGain, 32768.0));
    }
    if (left) *left = l;
    if (right) *right = r;
    // Reading asks the driver thread to zero the peaks at its next switch, so each read shows the
    // peak since the last read.
    m_captureLevelReset.store(1, std::memory_order_release);
}

void CAsioDevice::GetPlayLevels(int* left, int* right) {
    if (left) *left = m_playLeft.load(std::memory_order_relaxed);
    if (right) *right = m_playRight.load(std::memory_order_relaxed);
    m_playLevelReset.store(1, std::memory_order_release);
}

// ---- driver thread ----

void CAsioDevice::BufferSwitch(long index, ASIOBool) {
    CAsioDevice* self = s_device.load(std::memory_order_acquire);
    // A switch index other than 0 or 1 would index past the two half buffers.
    if (self == nullptr || index < 0 || index > 1) return;
    self->m_switches.fetch_add(1, std::memory_order_relaxed);
    if (self->m_captureOn.load(std::memory_order_acquire) &&
        self->m_captureBuffering.load(std::memory_order_acquire) != CAPTURE_OFF)
        self->CaptureSwitch(static_cast<int>(index));
    if (self->m_playOn.load(std::memory_order_acquire)) {
        self->PlaybackSwitch(static_cast<int>(index));
        // Only called when PrepareChannels found the driver supports it.
        if (self->m_postOutput) self->m_driver->outputReady();
    }
}

ASIOTime* CAsioDevice::BufferSwitchTimeInfo(ASIOTime*, long index, ASIOBool directProcess) {
    BufferSwitch(index, directProcess);
    // No time info is handed back to the driver.
    return nullptr;
}

void CAsioDevice::SampleRateChanged(ASIOSampleRate) {}

// A reset request while running means the driver cannot go on as it was
// (its device or server went away): the device counts as lost, and the next
// open starts the driver afresh. Resync and latency-change requests are not
// acted on, so they are not claimed either: the driver then handles them
// itself.
long CAsioDevice::AsioMessage(long selector, long value, void*, double*) {
    // Says which selectors it handles, and answers those: engine version 2, and yes to time info
    // and time code.
    switch (selector) {
        case kAsioSelectorSupported:
            return (value == kAsioEngineVersion || value == kAsioSupportsTimeInfo || value == kAsioSupportsTimeCode ||
                    value == kAsioResetRequest || value == 9)
                       ? 1
                       : 0;
        case kAsioResetRequest:
            if (CAsioDevice* self = s_device.load(std::memory_order_acquire))
                self->m_resetRequested.store(1, std::memory_order_release);
            return 1;
        case kAsioEngineVersion: return 2;
        case kAsioSupportsTimeInfo:
        case kAsioSupportsTimeCode: return 1;
        default: return 0;
    }
}

namespace {

int16_t SampleAt(const void* buffer, ASIOSampleType type, int i) {
    if (type == ASIOSTInt16LSB) {
        int16_t s;
        std::memcpy(&s, static_cast<const uint8_t*>(buffer) + 2 * i, 2);
        return s;
    }
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(buffer) + 4 * i, 4);
    // Keeps the top 16 bits of a 32-bit sample: 0x12345678 gives 0x1234.
    return static_cast<int16_t>(v >> 16);
}

void PutSample(void* buffer, ASIOSampleType type, int i, int16_t s) {
    if (type == ASIOSTInt16LSB) {
        std::memcpy(static_cast<uint8_t*>(buffer) + 2 * i, &s, 2);
    } else {
        // Widens through unsigned so a negative sample is not left-shifted as signed: -1 becomes
        // 0xFFFF0000.
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(s)) << 16);
        std::memcpy(static_cast<uint8_t*>(buffer) + 4 * i, &v, 4);
    }
}

}  // namespace

void CAsioDevice::CaptureSwitch(int half) {
    const void* left = m_bufferInfos[0].buffers[half];
    const void* right = m_bufferInfos[1].buffers[half];
    if (!left || !right) return;
    // exchange clears the request in the same step it is seen, so a read made during this switch
    // still takes effect at the next one.
    if (m_captureLevelReset.exchange(0, std::memory_order_acq_rel)) {
        m_captureLeft.store(0, std::memory_order_relaxed);
        m_captureRight.store(0, std::memory_order_relaxed);
    }
    const int ch = m_captureChannels.load(std::memory_order_acquire);
    const int mode = m_captureMode.load(std::memory_order_acquire);
    int pl = m_captureLeft.load(std::memory_order_relaxed), pr = m_captureRight.load(std::memory_order_relaxed);
    for (int i = 0; i < m_blockSamples; ++i) {
        pl = std::max(pl, std::abs(int(SampleAt(left, m_channelType[0], i))));
        pr = std::max(pr, std::abs(int(SampleAt(right, m_channelType[1], i))));
    }
    m_captureLeft.store(pl, std::memory_order_relaxed);
    // With one channel, the right meter repeats the left peak.
    m_captureRight.store(ch == 1 ? pl : pr, std::memory_order_relaxed);
    Block* free = nullptr;
    // Takes the first free block in array order. The stamps, not positions, give ServiceCapture
    // the order.
    for (Block& b : m_captureRing)
        if (!b.full.load(std::memory_order_acquire)) {
            free = &b;
            break;
        }
    // With the whole ring full, this block is dropped and counted, and the overrun flag stays set
    // until the next ServiceCapture.
    if (free == nullptr) {
        m_lostBlocks.fetch_add(1, std::memory_order_relaxed);
        m_overrunFlag.store(1, std::memory_order_relaxed);
        return;
    }
    int16_t* d = free->data;
    for (int i = 0; i < m_blockSamples; ++i) {
        const int l = SampleAt(left, m_channelType[0], i), r = SampleAt(right, m_channelType[1], i);
        if (mode == DEVICEMODE_MONO) {
            d[i] = static_cast<int16_t>(l);
        } else if (mode == DEVICEMODE_MONO_MIX) {
            // A mono mix averages the two inputs with an arithmetic shift: 3 and -4 give -1.
            d[i] = static_cast<int16_t>((l + r) >> 1);
        } else {
            d[2 * i] = static_cast<int16_t>(l);
            d[2 * i + 1] = static_cast<int16_t>(r);
        }
    }
    free->stamp.store(m_captureSequence++, std::memory_order_relaxed);
    free->full.store(1, std::memory_order_release);  // data and stamp before the flag
}

void CAsioDevice::PlaybackSwitch(int half) {
    void* left = m_bufferInfos[2].buffers[half];
    void* right = m_bufferInfos[3].buffers[half];
    if (!left || !right) return;
    if (m_playLevelReset.exchange(0, std::memory_order_acq_rel)) {
        m_playLeft.store(0, std::memory_order_relaxed);
        m_playRight.store(0, std::memory_order_relaxed);
    }
    // While paused, no block is taken from the ring, so queued audio waits.
    if (m_outputPaused.load(std::memory_order_acquire)) {
        std::memset(left, 0, static_cast<size_t>(ChannelBytes(2)));
        std::memset(right, 0, static_cast<size_t>(ChannelBytes(3)));
        return;
    }
    // The peak is read from the half's old contents, the block sent on its previous turn. While a
    // clip is active, Write measures the levels instead.
    if (!m_clipActive.load(std::memory_order_acquire)) {
        int pl = m_playLeft.load(std::memory_order_relaxed), pr = m_playRight.load(std::memory_order_relaxed);
        for (int i = 0; i < m_blockSamples; ++i) {
            pl = std::max(pl, std::abs(int(SampleAt(left, m_channelType[2], i))));
            pr = std::max(pr, std::abs(int(SampleAt(right, m_channelType[3], i))));
        }
        m_playLeft.store(pl, std::memory_order_relaxed);
        m_playRight.store(pr, std::memory_order_relaxed);
    }
    Block* next = nullptr;
    for (Block& b : m_playRing) {
        if (!b.full.load(std::memory_order_acquire)) continue;
        // The signed difference of stamps keeps the oldest block first even across wrap: stamp 0
        // counts as newer than 0xFFFFFFFF.
        if (next == nullptr || static_cast<int32_t>(b.stamp.load(std::memory_order_relaxed) -
                                                    next->stamp.load(std::memory_order_relaxed)) < 0)
            next = &b;
    }
    if (next == nullptr) {
        // Four switches in a row repeat what the buffers hold; then silence.
        m_underrunFlag.store(1, std::memory_order_relaxed);
        m_underruns.fetch_add(1, std::memory_order_relaxed);
        // m_underrunRun counts underruns in a row. The first four repeat a block and the fifth and
        // later play silence.
        if (++m_underrunRun > 4) {
            std::memset(left, 0, static_cast<size_t>(ChannelBytes(2)));
            std::memset(right, 0, static_cast<size_t>(ChannelBytes(3)));
        } else {
            // The other half holds the block played last.
            std::memcpy(left, m_bufferInfos[2].buffers[1 - half], static_cast<size_t>(ChannelBytes(2)));
            std::memcpy(right, m_bufferInfos[3].buffers[1 - half], static_cast<size_t>(ChannelBytes(3)));
            m_repeats.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    const int16_t* s = next->data;
    const bool mono = m_playChannels.load(std::memory_order_acquire) == 1;
    for (int i = 0; i < m_blockSamples; ++i) {
        PutSample(left, m_channelType[2], i, mono ? s[i] : s[2 * i]);
        PutSample(right, m_channelType[3], i, mono ? s[i] : s[2 * i + 1]);
    }
    // The block is freed only after its samples are copied, so Service cannot refill it while it
    // is read.
    next->full.store(0, std::memory_order_release);
    m_underrunRun = 0;
}

// ---- engine side: playback ----

void CAsioDevice::MixMonitor(int16_t* part, int bytes) {
    // Monitor audio is mixed only after WriteMonitor has primed it, and it stops when the area
    // drains.
    if (!m_monitorPrimed || m_monitorFill <= 0) return;
    auto* monitor = reinterpret_cast<int16_t*>(m_fifoArea.get() + kPlayFifoBytes);
    // Rounded down to even, so only whole samples are mixed. The rest moves to the front of the
    // monitor area.
    const int n = std::min(bytes, m_monitorFill) & ~1;
    for (int i = 0; i < n / 2; ++i) part[i] = Clamp16(static_cast<double>(part[i]) + monitor[i]);
    std::memmove(monitor, reinterpret_cast<uint8_t*>(monitor) + n, static_cast<size_t>(m_monitorFill - n));
    m_monitorFill -= n;
    if (m_monitorFill <= 0) m_monitorPrimed = 0;
}

int CAsioDevice::Write(const int16_t* pcm, int bytes) {
    // Returns the input bytes taken. 0 means nothing was taken and the caller must offer the data
    // again.
    if (m_state != kRunning || !m_playOn.load(std::memory_order_relaxed) || pcm == nullptr || bytes <= 0) return 0;
    const int frame = 2 * m_playChannels.load(std::memory_order_relaxed);
    int room = m_playCapacity - m_playFill;
    // Room for the frame a drift insert adds: it must stay inside the FIFO.
    if (m_playDrift > 0 && m_playBuffering != PLAYBACK_LOCAL_CLIP) room -= frame;
    if (room <= 0) return 0;
    uint8_t* fifo = m_fifoArea.get();
    // Converted output is appended at the end of the play FIFO, which begins at the start of
    // m_fifoArea.
    auto* part = reinterpret_cast<int16_t*>(fifo + m_playFill);
    int consumed = 0;
    int p = FollowsClock() ? ConvertFollowed(pcm, bytes, &consumed, part, room)
                             : m_playConverter.Convert(pcm, bytes, &consumed, part, room);
    if (m_playBuffering != PLAYBACK_LOCAL_CLIP && p > 0) {
        if (!m_muted) {
            // Unmuted, while leading silence remains, output is zeroed and the count drops by
            // samples (p/2).
            if (m_playSilence > 0) {
                std::memset(part, 0, static_cast<size_t>(p));
                m_playSilence -= p / 2;
            }
        } else if (m_playBuffering != PLAYBACK_VERY_LOW_DELAY) {
            // Muted outside very low delay, output is zeroed but still queued, so the timing
            // holds.
            std::memset(part, 0, static_cast<size_t>(p));
        } else {
            p = 0;  // muted in ISDN mode: discarded
        }
        // Each Write call takes one step of drift. With stereo (4-byte frames), 1920 bytes become
        // 1916 when dropping, or 1924 after StretchByOneFrame.
        if (p > 0 && m_playDrift < 0) {
            ++m_playDrift;
            p -= frame;
            ++m_playDropped;
        } else if (p > 0 && m_playDrift > 0) {
            --m_playDrift;
            p = StretchByOneFrame(part, p, frame / 2);
            ++m_playInserted;
        }
        if (p > 0 && m_clipActive.load(std::memory_order_relaxed)) {
            int pl = 0, pr = 0;
            for (int i = 0; i < p / 2; ++i) {
                const int v = std::abs(int(part[i]));
                // With mono frames (2 bytes), every sample counts for both meters.
                if (frame == 2 || i % 2 == 0) pl = std::max(pl, v);
                if (frame == 2 || i % 2 == 1) pr = std::max(pr, v);
            }
            m_playLeft.store(pl, std::memory_order_relaxed);
            m_playRight.store(pr, std::memory_order_relaxed);
        }
        if (p > 0) MixMonitor(part, p);
    }
    // Gain is applied after the monitor mix, so it scales the monitor audio too.
    if (m_playGainOn && p > 0)
        for (int i = 0; i < p / 2; ++i) part[i] = Clamp16(part[i] * m_playGain);
    m_playFill += std::max(p, 0);
    // Each Write moves whatever whole blocks it can into the ring and sets the drift for the next
    // calls.
    Service();
    if (p > 0 && FollowsClock() && !m_outputPaused.load(std::memory_order_relaxed)) {
        // What waits in front of the device counts as queued.
        const int64_t waiting = (bytes - consumed) / frame;
        m_follower.NoteLevel(p / frame, QueuedPlayBytes() / frame + static_cast<int>(waiting * 48000 / m_playRate));
    }
    return consumed;
}

bool CAsioDevice::FollowsClock() const {
    // Only stereo in the two delay modes follows the device clock. All other writes go through the
    // converter directly.
    return m_playChannels.load(std::memory_order_relaxed) == 2 &&
           (m_playBuffering == PLAYBACK_VERY_LOW_DELAY || m_playBuffering == PLAYBACK_LOW_DELAY);
}

// Converts into the follower's input, which plays it into part at its ratio:
// no more than the room takes at the highest ratio.
int CAsioDevice::ConvertFollowed(const int16_t* pcm, int bytes, int* consumed, int16_t* part, int room) {
    const int in = CPlaybackClockFollower::BytesInFor(room, kFollowInBytes);
    if (in <= 0) return 0;
    const int n = m_playConverter.Convert(pcm, bytes, consumed, m_followIn.get(), in);
    if (n <= 0) return n;
    // The follower works in stereo frames, so its frame count is multiplied by 4 to give bytes.
    return 4 * m_follower.Process(m_followIn.get(), n / 4, part, room / 4);
}

int CAsioDevice::QueuedPlayBytes() const {
    int queued = m_playFill;
    for (const Block& b : m_playRing)
        if (b.full.load(std::memory_order_acquire)) queued += m_playBlockBytes;
    return queued;
}

int CAsioDevice::WriteMonitor(const int16_t* pcm, int bytes) {
    if (!m_fifoArea || pcm == nullptr || bytes <= 0) return 0;
    // Appends at the end of the monitor area, which follows the play FIFO.
    auto* monitor = reinterpret_cast<int16_t*>(m_fifoArea.get() + kPlayFifoBytes + m_monitorFill);
    int consumed = 0;
    m_monitorFill += m_monitorConverter.Convert(pcm, bytes, &consumed, monitor, kMonitorBytes - m_monitorFill);
    // Priming waits for more than six play blocks, so mixing starts with a margin.
    if (m_monitorFill > 6 * m_playBlockBytes) m_monitorPrimed = 1;
    Service();
    return consumed;
}

void CAsioDevice::ExposeSilence(int newFill) {
    // Bytes the fill now covers were never written: they must play as silence.
    if (newFill > m_playFill) {
        std::memset(m_fifoArea.get() + m_playFill, 0, static_cast<size_t>(newFill - m_playFill));
        // The bytes raised into the fill are counted as inserted frames. A newFill below the fill
        // drops the bytes past it.
        m_playInserted += (newFill - m_playFill) / (2 * m_playChannels.load(std::memory_order_relaxed));
    }
    m_playFill = newFill;
}

void CAsioDevice::Service() {
    // m_playBlockBytes is zero until SetPlaybackFormat has run, and the check keeps every copy
    // below from running with a zero size.
    if (m_state != kRunning || !m_playOn.load(std::memory_order_relaxed) || m_playBlockBytes <= 0) return;
    if (!m_muted) m_underrunFlag.store(0, std::memory_order_relaxed);
    uint8_t* fifo = m_fifoArea.get();
    m_movedBlocks = 0;
    int fullBlocks = 0;
    for (Block& b : m_playRing) {
        if (b.full.load(std::memory_order_acquire)) {
            ++fullBlocks;
            continue;
        }
        // The FIFO front is moved only in whole blocks. A partial block stays until more is
        // written.
        if (m_playFill < m_playBlockBytes) continue;
        std::memcpy(b.data, fifo, static_cast<size_t>(m_playBlockBytes));
        std::memmove(fifo, fifo + m_playBlockBytes, static_cast<size_t>(m_playFill - m_playBlockBytes));
        m_playFill -= m_playBlockBytes;
        b.stamp.store(m_playSequence++, std::memory_order_relaxed);
        b.full.store(1, std::memory_order_release);
        ++m_movedBlocks;
        ++fullBlocks;
    }
    // A pending drift runs out first, so the level is judged once more only after each frame step
    // has been applied.
    if (m_playBuffering == PLAYBACK_LOCAL_CLIP || m_playDrift != 0) return;
    const bool quiet = m_muted || m_playSilence > 0;
    // The follower holds the level while it can: the marks gain or lose
    // frames only for clocks further apart than it bends, or while quiet.
    const bool marks = !m_follower.Following() || m_follower.Saturated();
    // A positive adjust adds one block's worth of steps. With 1920-byte blocks, that is 1920 Write
    // calls each inserting a frame.
    if (m_playBuffering == PLAYBACK_CALL_STEERED && m_playAdjust > 0) m_playDrift = m_playBlockBytes;
    if (m_playBuffering == PLAYBACK_VERY_LOW_DELAY && fullBlocks <= 2) {
        // When quiet, the fill jumps at once to the capacity minus the ring's full blocks, and the
        // gap is silence.
        if (quiet) ExposeSilence(m_playCapacity - fullBlocks * m_playBlockBytes);
        if (marks) m_playDrift = m_playBlockBytes / 2;
    }
    if (m_playBuffering == PLAYBACK_LOW_DELAY && m_playFill < m_playLowMark) {
        if (quiet) {
            ExposeSilence(m_playLowMark);
        } else if (marks) {
            m_playDrift = m_playBlockBytes / 2;
        }
    }
    if ((m_playBuffering == PLAYBACK_VERY_LOW_DELAY || m_playBuffering == PLAYBACK_LOW_DELAY) &&
        m_playFill > m_playHighMark && m_movedBlocks > 2) {
        if (marks) m_playDrift = -(m_playBlockBytes / 2);
        if (m_playBuffering == PLAYBACK_VERY_LOW_DELAY && quiet) {
            // Very low delay while quiet empties the FIFO at once and counts it all as dropped.
            m_playDropped += m_playFill / (2 * m_playChannels.load(std::memory_order_relaxed));
            m_playFill = 0;
        }
    }
}

// ---- engine side: capture ----

void CAsioDevice::ServiceCapture() {
    if (m_state != kRunning || !m_captureOn.load(std::memory_order_relaxed) || m_captureBlockBytes <= 0) return;
    // The overrun flag reports drops since the last service call.
    m_overrunFlag.store(0, std::memory_order_relaxed);
    uint8_t* fifo = m_fifoArea.get() + kPlayFifoBytes + kMonitorBytes;
    for (;;) {
        Block* next = nullptr;
        int waiting = 0;
        for (Block& b : m_captureRing) {
            if (!b.full.load(std::memory_order_acquire)) continue;
            ++waiting;
            // Takes the oldest full block by stamp, so blocks leave in the order they were
            // captured.
            if (next == nullptr || static_cast<int32_t>(b.stamp.load(std::memory_order_relaxed) -
                                                        next->stamp.load(std::memory_order_relaxed)) < 0)
                next = &b;
        }
        // Stops when no block waits or the FIFO lacks room for a whole block. Blocks that do not
        // fit stay in the ring.
        if (next == nullptr || m_captureCapacity - m_captureFill < m_captureBlockBytes) {
            const bool lineLocked = m_captureBuffering.load(std::memory_order_relaxed) == CAPTURE_LINE_LOCKED;
            if (!lineLocked || m_captureStretch != 0) return;
            // Line-locked: at the high mark with more than two blocks waiting, half a block's
            // worth of Read calls each drop one frame.
            if (m_captureFill >= m_captureHighMark && waiting > 2) m_captureStretch = -(m_captureBlockBytes / 2);
            return;
        }
        auto* dst = reinterpret_cast<int16_t*>(fifo + m_captureFill);
        if (m_captureGainOn) {
            // Gain is applied while copying into the FIFO, so the meters in CaptureSwitch show the
            // level before gain.
            for (int i = 0; i < m_captureBlockBytes / 2; ++i) dst[i] = Clamp16(next->data[i] * m_captureGain);
        } else {
            std::memcpy(dst, next->data, static_cast<size_t>(m_captureBlockBytes));
        }
        next->full.store(0, std::memory_order_release);
        m_captureFill += m_captureBlockBytes;
    }
}

int CAsioDevice::Read(int16_t* dst, int bytes) {
    if (m_state != kRunning || !m_captureOn.load(std::memory_order_relaxed) || dst == nullptr || bytes <= 0) return 0;
    const int frame = 2 * m_captureChannels.load(std::memory_order_relaxed);
    const bool isdn = m_captureBuffering.load(std::memory_order_relaxed) == CAPTURE_LINE_LOCKED;
    // An inserted frame stays within the caller's bytes.
    const int room = (isdn && m_captureStretch > 0) ? bytes - frame : bytes;
    if (room <= 0) return 0;
    uint8_t* fifo = m_fifoArea.get() + kPlayFifoBytes + kMonitorBytes;
    int consumed = 0;
    int n = m_captureConverter.Convert(reinterpret_cast<const int16_t*>(fifo), m_captureFill, &consumed, dst, room);
    if (consumed > 0) {
        // Bytes the converter took leave the FIFO front, even when it produced no output.
        std::memmove(fifo, fifo + consumed, static_cast<size_t>(m_captureFill - consumed));
        m_captureFill -= consumed;
    }
    if (n <= 0) return 0;
    if (m_captureSilence > 0) {
        std::memset(dst, 0, static_cast<size_t>(n));
        m_captureSilence -= n / 2;
    }
    // Dropping only when more than one frame was produced keeps the result above zero.
    if (isdn && m_captureStretch < 0 && n > frame) {
        ++m_captureStretch;
        n -= frame;
        ++m_captureDropped;
    } else if (isdn && m_captureStretch > 0) {
        --m_captureStretch;
        n = StretchByOneFrame(dst, n, frame / 2);
        ++m_captureInserted;
    }
    return n;
}

int CAsioDevice::RequestStretch() {
    const int buffering = m_captureBuffering.load(std::memory_order_relaxed);
    // Outside line-locked mode, the current buffering mode is returned and nothing changes.
    if (buffering != CAPTURE_LINE_LOCKED) return buffering;
    // While captured data is queued, no stretch is scheduled and the fill is returned.
    if (m_captureFill > 0) return m_captureFill;
    // Schedules a block's worth of frame inserts unless an insert is already pending. A pending
    // drop is replaced by the inserts.
    if (m_captureStretch <= 0) m_captureStretch = m_captureBlockBytes;
    return m_captureStretch;
}

// ---- driver details ----

int CAsioDevice::GetChannelCount(int input) const {
    // -1 means no driver is held. The counts are those read by PrepareChannels.
    if (!m_driver) return -1;
    return static_cast<int>(input ? m_inputChannels : m_outputChannels);
}

int CAsioDevice::GetChannelName(int channel, int input, char* dst, int len) const {
    if (!m_driver || dst == nullptr || len <= 0) return 0;
    ASIOChannelInfo info;
    info.channel = channel;
    info.isInput = input ? ASIOTrue : ASIOFalse;
    if (m_driver->getChannelInfo(&info) != ASE_OK) return 0;
    // The channel name is truncated to len-1 characters and always ends in a NUL.
    std::snprintf(dst, static_cast<size_t>(len), "%.*s", len - 1, info.name);
    return 1;
}

// 0 when no driver is held or the driver refuses.
int CAsioDevice::ShowControlPanel() { return m_driver && m_driver->controlPanel() == ASE_OK ? 1 : 0; }
