// Virtual ASIO drivers: the buffer switch runs on the driver's own thread,
// once per period of a real or simulated clock at rate x (1 + error).
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/AsioDriverBase.h"
#include "platform/AsioDrivers.h"
#include "platform/VirtualClockDevice.h"
#include "platform/VirtualDeviceText.h"
#include "platform/VirtualAsio.h"
#include "platform/VirtualWave.h"

namespace {

// Holds one configured virtual driver, shared under g_mutex by the driver object while it is open
// and by the stats and sink readers.
struct VirtualAsioEntry {
    VirtualAsioConfig config;
    CLSID clsid;
    // Changes from 0 to 1 when a driver is made for this entry and back to 0 at Release, so at
    // most one driver per entry is open at a time.
    std::atomic<int> open{0};
    std::unique_ptr<int16_t[]> sink;  // stereo frames; sized at start
    // Holds capacity in frames, each frame being two int16 values.
    size_t sinkFrames = 0;
    std::atomic<size_t> sinkWritten{0};  // frames
    std::atomic<uint64_t> switches{0};
    std::atomic<long> bufferSize{0};
};

std::mutex g_mutex;  // guards the entry list
std::vector<std::shared_ptr<VirtualAsioEntry>> g_entries;

// Accepts a config only if every field lies in its range, only two sample type codes are allowed,
// and the sizes satisfy min <= preferred <= max <= 8192.
bool Usable(const VirtualAsioConfig& c) {
    return !c.name.empty() && c.name.size() < 100 && std::isfinite(c.rateErrorPercent) &&
           std::fabs(c.rateErrorPercent) < 50.0 && c.sampleRate >= 8000 && c.sampleRate <= 192000 &&
           c.minSize >= 1 && c.minSize <= c.preferredSize && c.preferredSize <= c.maxSize && c.maxSize <= 8192 &&
           (c.sampleType == 16 || c.sampleType == 18) && c.inputs >= 0 && c.inputs <= 32 && c.outputs >= 0 &&
           c.outputs <= 32 && std::isfinite(c.toneHz) && std::isfinite(c.toneLevel) && c.sinkSeconds >= 0 &&
           c.sinkSeconds <= 3600;
}

// A class id of the driver's own, from its name, so that drivers added by
// different processes that share one registry never meet.
constexpr uint32_t kVirtualClassData1 = 0x56415349;  // "VASI"
constexpr uint16_t kVirtualClassData2 = 0x4F00, kVirtualClassData3 = 0x0001;

// Mixes each byte of the name into a 64-bit hash by xor then multiply and spreads the hash's eight
// bytes, lowest first, over data4. The same name always gives the same id, and the three fixed
// fields let IsVirtualAsioClassId spot any of these ids.
CLSID ClassIdFor(const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (const char ch : name) h = (h ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
    CLSID id;
    id.data1 = kVirtualClassData1;
    id.data2 = kVirtualClassData2;
    id.data3 = kVirtualClassData3;
    for (int i = 0; i < 8; ++i) id.data4[i] = static_cast<uint8_t>(h >> (8 * i));
    return id;
}

class CVirtualAsioDriver final : public CAsioDriverBase, public CVirtualClockDevice {
public:
    explicit CVirtualAsioDriver(std::shared_ptr<VirtualAsioEntry> entry)
        : CAsioDriverBase(entry->config.name, entry->config.inputs, entry->config.outputs, entry->config.sampleType),
          m_entry(std::move(entry)),
          m_config(m_entry->config) {
        // The rate comes from the config and never changes afterwards, so canSampleRate accepts
        // only this one value.
        m_rate = m_config.sampleRate;
    }

    ASIOBool init(void*) override { return ASIOTrue; }
    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferred, long* granularity) override {
        if (minSize) *minSize = m_config.minSize;
        if (maxSize) *maxSize = m_config.maxSize;
        if (preferred) *preferred = m_config.preferredSize;
        if (granularity) *granularity = 1;
        return ASE_OK;
    }
    // Refuses every rate except the configured one.
    ASIOError canSampleRate(ASIOSampleRate rate) override { return rate == m_rate ? ASE_OK : ASE_NoClock; }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        if (rate) *rate = m_rate;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override { return canSampleRate(rate); }
    // Returns ASE_OK here, where the base driver returns ASE_NotPresent.
    ASIOError outputReady() override { return ASE_OK; }

    ASIOError start() override {
        if (m_channels.empty()) return ASE_InvalidMode;
        if (ClockRunning()) return ASE_OK;
        VirtualAsioEntry& e = *m_entry;
        // The sink is sized to the configured seconds of audio: 10 seconds at 48000 give 480000
        // frames, which is 960000 int16 values.
        e.sinkFrames = static_cast<size_t>(m_config.sinkSeconds) * static_cast<size_t>(m_rate);
        e.sink.reset(e.sinkFrames ? new (std::nothrow) int16_t[2 * e.sinkFrames]() : nullptr);
        if (e.sinkFrames && !e.sink) return ASE_NoMemory;
        // Counters are reset on each start, so the stats and the sink describe only the latest
        // run.
        e.sinkWritten.store(0, std::memory_order_release);
        e.switches.store(0, std::memory_order_relaxed);
        e.bufferSize.store(m_bufferSize, std::memory_order_relaxed);
        StartClock(m_config.simulatedClock);
        return ASE_OK;
    }

    ASIOError stop() override {
        StopClock();
        return ASE_OK;
    }

    unsigned long Release() override {
        // disposeBuffers stops the clock before the buffers go. Clearing open afterwards lets
        // MakeVirtualDriver hand out a driver for this entry again.
        disposeBuffers();
        m_entry->open.store(0, std::memory_order_release);
        delete this;
        return 0;
    }

private:
    uint64_t FramesDue(double ms) const override {
        // Scales elapsed time by the rate error: 1000 ms at 48000 with +1% gives 48480 frames.
        return static_cast<uint64_t>(ms * m_rate * (1.0 + m_config.rateErrorPercent / 100.0) / 1000.0);
    }
    uint64_t PeriodFrames() const override { return static_cast<uint64_t>(m_bufferSize); }

    // Channel k plays the tone, odd channels at 1.5 times its frequency, on
    // a clock that runs fast by the rate error.
    void FillInput(const Channel& c, uint8_t* half) {
        // The step is divided by the fast clock's rate, which cancels the speed-up, so the tone
        // keeps its frequency per real second.
        const double speed = 1.0 + m_config.rateErrorPercent / 100.0;
        // With a tone of 440 Hz, even channels play 440 Hz and odd channels play 660 Hz.
        const double hz = m_config.toneHz * (c.number % 2 ? 1.5 : 1.0);
        const double step = 2.0 * M_PI * hz / (m_rate * speed);
        // A tone level outside 0..1 is clamped to that range.
        const double amp = std::clamp(m_config.toneLevel, 0.0, 1.0);
        // The phase is computed from FramesRun() rather than carried from period to period, so
        // rounding errors do not build up.
        const double phase0 = static_cast<double>(FramesRun()) * step;
        for (long i = 0; i < m_bufferSize; ++i) {
            // fmod keeps the sine's argument below 2π even after long runs.
            const double v = amp * std::sin(std::fmod(phase0 + static_cast<double>(i) * step, 2.0 * M_PI));
            if (m_type == ASIOSTInt16LSB) {
                const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
                std::memcpy(half + 2 * i, &s, 2);
            } else {
                const auto s = static_cast<int32_t>(std::lround(v * 2147483647.0));
                std::memcpy(half + 4 * i, &s, 4);
            }
        }
    }

    // Only the first two output channels, in creation order, become the sink's left and right;
    // later outputs are dropped. Writing stops once the sink is full.
    void KeepOutput(int ordinal, const uint8_t* half) {
        VirtualAsioEntry& e = *m_entry;
        if (ordinal > 1 || !e.sink) return;
        const size_t w = e.sinkWritten.load(std::memory_order_relaxed);
        for (long i = 0; i < m_bufferSize && w + static_cast<size_t>(i) < e.sinkFrames; ++i) {
            int16_t s;
            if (m_type == ASIOSTInt16LSB) {
                std::memcpy(&s, half + 2 * i, 2);
            } else {
                int32_t v;
                std::memcpy(&v, half + 4 * i, 4);
                // Keeps the top 16 bits of a 32-bit sample, so 0x12345678 becomes 0x1234.
                s = static_cast<int16_t>(v >> 16);
            }
            e.sink[2 * (w + static_cast<size_t>(i)) + static_cast<size_t>(ordinal)] = s;
        }
    }

    // Runs one host period. sinkWritten is advanced only after both outputs are written, and with
    // release order, so readers that acquire it see whole frames. The count is capped at the
    // sink's size.
    void RunClockPeriod() override {
        int ordinal = 0;
        RunPeriod([this](const Channel& c, uint8_t* half) { FillInput(c, half); },
                  [this, &ordinal](const Channel&, uint8_t* half) { KeepOutput(ordinal++, half); });
        VirtualAsioEntry& e = *m_entry;
        const size_t w = e.sinkWritten.load(std::memory_order_relaxed);
        e.sinkWritten.store(std::min(w + static_cast<size_t>(m_bufferSize), e.sinkFrames), std::memory_order_release);
        e.switches.fetch_add(1, std::memory_order_relaxed);
    }

    std::shared_ptr<VirtualAsioEntry> m_entry;
    VirtualAsioConfig m_config;
};

// Looks up the entry by class id under the lock. The compare-exchange lets only one open succeed
// while a driver is alive, and any other open gets nullptr.
void* MakeVirtualDriver(const CLSID& clsid) {
    std::lock_guard lock(g_mutex);
    for (auto& e : g_entries) {
        if (!(e->clsid == clsid)) continue;
        int closed = 0;
        if (!e->open.compare_exchange_strong(closed, 1, std::memory_order_acq_rel)) return nullptr;
        return static_cast<IAsioDriver*>(new (std::nothrow) CVirtualAsioDriver(e));
    }
    return nullptr;
}

// The caller must hold g_mutex. A null name matches no entry.
std::shared_ptr<VirtualAsioEntry> FindLocked(const char* name) {
    for (auto& e : g_entries)
        if (name && e->config.name == name) return e;
    return nullptr;
}

}  // namespace

// Matches on the fixed fields alone, so it also recognises ids of names that were listed by an
// earlier run.
bool IsVirtualAsioClassId(const CLSID& id) {
    return id.data1 == kVirtualClassData1 && id.data2 == kVirtualClassData2 && id.data3 == kVirtualClassData3;
}

void AsioVirtualDriversLoad() {
    static std::once_flag once;
    // The environment variable is read once per process, and text that fails to parse adds no
    // driver.
    std::call_once(once, [] {
        const char* env = std::getenv("VELMORA_VIRTUAL_ASIO");
        VirtualAsioConfig c;
        if (env && *env && VirtualAsioParse(env, &c)) VirtualAsioAdd(c);
    });
}

std::vector<AsioDriverListing> AsioVirtualDrivers() {
    std::lock_guard lock(g_mutex);
    std::vector<AsioDriverListing> all;
    // Returns a copy made under the lock, so callers can walk it after the lock is released.
    for (auto& e : g_entries) all.push_back({e->config.name, e->clsid});
    return all;
}

int VirtualAsioAdd(const VirtualAsioConfig& config) {
    if (!Usable(config)) return 0;
    std::lock_guard lock(g_mutex);
    // Duplicate names are rejected, and so is "JACK", which would share the JACK driver's registry
    // key.
    if (FindLocked(config.name.c_str()) || config.name == "JACK") return 0;
    auto e = std::make_shared<VirtualAsioEntry>();
    e->config = config;
    e->clsid = ClassIdFor(config.name);
    ComRegisterClass(e->clsid, &MakeVirtualDriver);
    g_entries.push_back(std::move(e));
    return 1;
}

int VirtualAsioClear() {
    std::lock_guard lock(g_mutex);
    // Returns 0 if any driver was still open, but every entry is removed either way.
    int all = 1;
    for (auto& e : g_entries)
        if (e->open.load(std::memory_order_acquire)) all = 0;
    g_entries.clear();  // an open driver keeps its entry alive
    return all;
}

int VirtualAsioGetStats(const char* name, VirtualAsioStats* stats) {
    if (stats == nullptr) return 0;
    std::lock_guard lock(g_mutex);
    auto e = FindLocked(name);
    if (!e) return 0;
    stats->switches = e->switches.load(std::memory_order_relaxed);
    stats->framesPlayed = e->sinkWritten.load(std::memory_order_acquire);
    stats->bufferSize = e->bufferSize.load(std::memory_order_relaxed);
    return 1;
}

// from counts frames, while max and the return value count int16 values: max 1000 copies at most
// 500 frames and returns 1000, and an odd max is rounded down.
size_t VirtualAsioReadSink(const char* name, size_t from, int16_t* dst, size_t max) {
    if (dst == nullptr) return 0;
    std::lock_guard lock(g_mutex);
    auto e = FindLocked(name);
    if (!e || !e->sink) return 0;
    const size_t written = e->sinkWritten.load(std::memory_order_acquire);
    if (from >= written) return 0;
    const size_t frames = std::min(max / 2, written - from);
    std::memcpy(dst, e->sink.get() + 2 * from, frames * 2 * sizeof(int16_t));
    return frames * 2;
}

int VirtualAsioParse(const char* text, VirtualAsioConfig* config) {
    if (text == nullptr || config == nullptr) return 0;
    VirtualAsioConfig c;
    // Common keys go to TakeCommonVirtualSetting. Only type, buffer and rate are handled here, and
    // any other key is refused.
    const bool read = ReadVirtualDeviceText(text, &c.name, [&c](std::string_view key, std::string_view value) {
        const VirtualSettingUse use = TakeCommonVirtualSetting(c, key, value);
        if (use != VirtualSettingUse::NotCommon) return use == VirtualSettingUse::Taken;
        double d = 0;
        if (!ParseVirtualNumber(value, &d)) return false;
        if (key == "type") {
            c.sampleType = static_cast<long>(d);
        } else if (key == "buffer") {
            c.preferredSize = static_cast<long>(d);
            // Widens min and max to include the preferred size, so buffer=2048 with a max of 1024
            // raises the max to 2048.
            c.minSize = std::min(c.minSize, c.preferredSize);
            c.maxSize = std::max(c.maxSize, c.preferredSize);
        } else if (key == "rate") {
            c.sampleRate = d;
        } else {
            return false;
        }
        return true;
    });
    // *config is written only when the whole text parses and the result is usable.
    if (!read || !Usable(c)) return 0;
    *config = c;
    return 1;
}
