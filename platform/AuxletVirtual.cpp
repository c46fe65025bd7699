// Virtual endpoints: each running client has a thread that moves one period
// of 48 kHz stereo at a time, on a real or simulated clock.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/AuxletBackend.h"
#include "platform/VirtualClockDevice.h"
#include "platform/VirtualDeviceText.h"
#include "platform/VirtualEndpoints.h"
#include "platform/VirtualWave.h"

namespace {

// Holds one endpoint name, shared by every client opened on it. volume[0] is the playback level
// and volume[1] the capture level. sink keeps interleaved stereo samples of what playback played.
// The four counters count frames since the last open in their direction.
struct EndpointEntry {
    VirtualEndpointConfig config;
    std::atomic<float> volume[2] = {1.0f, 1.0f};
    std::atomic<int> clients{0};
    std::unique_ptr<int16_t[]> sink;
    size_t sinkCapacity = 0;  // samples
    // Counts samples stored so far. It is stored with release after each copy, so a reader that
    // loads it sees every sample below it.
    std::atomic<size_t> sinkWritten{0};
    std::atomic<uint64_t> played{0}, underrun{0}, captured{0}, overrun{0};
};

std::mutex g_mutex;  // guards the list
// Entries are shared pointers, so a client or caller that found one keeps it alive after it leaves
// the list.
std::vector<std::shared_ptr<EndpointEntry>> g_entries;

// Checks every range a client relies on. An empty or overlong name, a non-finite rate or tone, or
// a period outside 1 to 100 ms makes the config unusable, and it is never listed.
bool Usable(const VirtualEndpointConfig& c) {
    return !c.name.empty() && c.name.size() < 100 && std::isfinite(c.rateErrorPercent) &&
           std::fabs(c.rateErrorPercent) < 50 && std::isfinite(c.toneHz) && std::isfinite(c.toneLevel) &&
           c.periodMs >= 1 && c.periodMs <= 100 && c.blockTimeMs >= 0 && c.blockTimeMs <= 1000 &&
           c.sinkSeconds >= 0 && c.sinkSeconds <= 3600 && c.firstTakeMs >= 0 && c.firstTakeMs <= 60000 &&
           c.serverBufferMs >= 0 && c.serverBufferMs <= 1000;
}

// The caller must hold g_mutex. Names are unique in the list, so the first match is the only one.
std::shared_ptr<EndpointEntry> FindLocked(const std::string& name) {
    for (auto& e : g_entries)
        if (e->config.name == name) return e;
    return nullptr;
}

// The one place an entry joins the list; it never loads the environment's
// endpoint itself, since that load adds through here.
int AddEntry(const VirtualEndpointConfig& config) {
    if (!Usable(config)) return 0;
    std::lock_guard lock(g_mutex);
    // A duplicate name is refused, not replaced, so a client's entry never changes under it.
    if (FindLocked(config.name)) return 0;
    auto e = std::make_shared<EndpointEntry>();
    e->config = config;
    g_entries.push_back(std::move(e));
    return 1;
}

class CVirtualEndpointClient final : public CAuxletClient, public CVirtualClockDevice {
public:
    // The client counts itself on the entry so that VirtualEndpointClear can tell whether the
    // endpoint was in use. The config is copied once here.
    CVirtualEndpointClient(std::shared_ptr<EndpointEntry> entry, int direction)
        : CAuxletClient(direction), m_entry(std::move(entry)), m_config(m_entry->config) {
        m_entry->clients.fetch_add(1, std::memory_order_acq_rel);
    }
    ~CVirtualEndpointClient() override {
        // The count drops only after Close has stopped and closed this client's stream.
        Close();
        m_entry->clients.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    bool OpenStream(int* blockMs) override {
        // A configured block time replaces the one asked for, and Open then reallocates the ring
        // to match it.
        if (m_config.blockTimeMs > 0) *blockMs = m_config.blockTimeMs;
        EndpointEntry& e = *m_entry;
        if (m_direction == 0) {
            // Playback is always stereo, since Open refuses other channel counts for it, so the
            // sink holds two samples per frame. For example, 2 s gives 192000 samples, and zero
            // seconds keeps no sink.
            e.sinkCapacity = static_cast<size_t>(m_config.sinkSeconds) * 48000 * 2;
            e.sink.reset(e.sinkCapacity ? new (std::nothrow) int16_t[e.sinkCapacity]() : nullptr);
            if (e.sinkCapacity && !e.sink) {
                SetError("Not enough memory.");
                return false;
            }
            e.sinkWritten.store(0, std::memory_order_release);
            e.played.store(0, std::memory_order_relaxed);
            e.underrun.store(0, std::memory_order_relaxed);
        } else {
            e.captured.store(0, std::memory_order_relaxed);
            e.overrun.store(0, std::memory_order_relaxed);
        }
        return true;
    }

    bool StartStream() override {
        // Two samples per frame covers one period at either channel count.
        m_buffer.assign(2 * static_cast<size_t>(PeriodFrames()), 0);
        m_server.assign(2 * static_cast<size_t>(ServerFrames()), 0);
        m_serverHeld = 0;
        StartClock(m_config.simulatedClock);
        return true;
    }

    void StopStream() override { StopClock(); }

    void CloseStream() override {}

    uint64_t FramesDue(double ms) const override {
        // Gives the frames the endpoint's clock runs in ms of real time. At a +1 % error, 10 ms
        // gives 484.8, which is truncated to 484.
        const double speed = 1.0 + m_config.rateErrorPercent / 100.0;
        return static_cast<uint64_t>(ms * 48.0 * speed);
    }
    // A periodMs of 10 gives 480 frames per clock period.
    uint64_t PeriodFrames() const override { return static_cast<uint64_t>(48 * m_config.periodMs); }

    void RunClockPeriod() override {
        const int frames = static_cast<int>(PeriodFrames());
        EndpointEntry& e = *m_entry;
        std::vector<int16_t>& buf = m_buffer;
        if (m_direction == 0) {
            // Until firstTakeMs worth of frames have run, the queue is left alone and the period
            // plays as silence, all of it counted as underrun.
            const bool taking = FramesRun() >= static_cast<uint64_t>(48 * m_config.firstTakeMs);
            const int got = taking ? Take(buf.data(), frames) : 0;
            // Frames the queue could not supply are filled with silence.
            std::fill(buf.begin() + 2 * got, buf.begin() + 2 * frames, 0);
            e.played.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
            e.underrun.fetch_add(static_cast<uint64_t>(frames - got), std::memory_order_relaxed);
            if (e.sink) {
                const size_t w = e.sinkWritten.load(std::memory_order_relaxed);
                // Copies only what still fits. Once the sink is full, later periods are left out
                // of it but still counted as played.
                const size_t n = std::min<size_t>(2 * static_cast<size_t>(frames), e.sinkCapacity - std::min(w, e.sinkCapacity));
                std::memcpy(e.sink.get() + w, buf.data(), n * 2);
                e.sinkWritten.store(w + n, std::memory_order_release);
            }
            return;
        }
        const double speed = 1.0 + m_config.rateErrorPercent / 100.0;
        const double amp = std::clamp(m_config.toneLevel, 0.0, 1.0) * 32767.0;
        const int ch = m_channels;
        for (int i = 0; i < frames; ++i) {
            // Sample times are divided by the sped-up rate, so the tone keeps toneHz in real
            // seconds however far the clock's rate is off. fmod keeps the sine's argument within
            // one turn as the frame count grows.
            const double t = static_cast<double>(FramesRun() + static_cast<uint64_t>(i)) / (48000.0 * speed);
            buf[ch * i] = static_cast<int16_t>(std::lround(amp * std::sin(std::fmod(2 * M_PI * m_config.toneHz * t, 2 * M_PI))));
            // The second channel carries 1.5 times the tone's frequency, so the two channels
            // differ.
            if (ch == 2)
                buf[2 * i + 1] = static_cast<int16_t>(
                    std::lround(amp * std::sin(std::fmod(3 * M_PI * m_config.toneHz * t, 2 * M_PI))));
        }
        // Push returns the bytes it stored, and the whole frames that did not fit count as
        // overrun.
        const int stored = Push(reinterpret_cast<const uint8_t*>(buf.data()), frames * 2 * ch) / (2 * ch);
        e.captured.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
        e.overrun.fetch_add(static_cast<uint64_t>(frames - stored), std::memory_order_relaxed);
    }

    int ServerFrames() const { return 48 * m_config.serverBufferMs; }

    // Playback: `frames` for the period into dst; the frames there were.
    int Take(int16_t* dst, int frames) {
        const int hold = ServerFrames();
        // Without a server buffer, the period is pulled straight from the ring, at 4 bytes per
        // playback frame.
        if (hold == 0) return Pull(reinterpret_cast<uint8_t*>(dst), frames * 4) / 4;
        // The server tops its buffer up from the queue, then plays from it.
        int16_t* held = m_server.data();
        // Example: with hold at 480, 100 frames held and 200 queued, this leaves 300 held and 720
        // bytes owed. A 480-frame period then gets 300 frames, and 180 count as underrun.
        m_serverHeld += Pull(reinterpret_cast<uint8_t*>(held + 2 * m_serverHeld), (hold - m_serverHeld) * 4) / 4;
        NoteOwed(4 * static_cast<size_t>(hold - m_serverHeld));
        const int got = std::min(frames, m_serverHeld);
        std::memcpy(dst, held, 4 * static_cast<size_t>(got));
        // The unplayed rest moves to the front, so the buffer always starts with its oldest held
        // frame.
        std::memmove(held, held + 2 * got, 4 * static_cast<size_t>(m_serverHeld - got));
        m_serverHeld -= got;
        return got;
    }

    std::shared_ptr<EndpointEntry> m_entry;
    VirtualEndpointConfig m_config;
    std::vector<int16_t> m_buffer;
    std::vector<int16_t> m_server;  // playback: the server's own buffer
    int m_serverHeld = 0;           // frames in it
};

}  // namespace

void VirtualEndpointsLoad() {
    static std::once_flag once;
    // Reads the environment once per process. A value that does not parse adds nothing and is not
    // retried.
    std::call_once(once, [] {
        const char* env = std::getenv("VELMORA_VIRTUAL_ENDPOINTS");
        VirtualEndpointConfig c;
        if (env && *env && VirtualEndpointParse(env, &c)) AddEntry(c);
    });
}

std::vector<std::string> VirtualEndpointNames() {
    // Loading first keeps the environment's endpoint listed even when nothing else was added.
    VirtualEndpointsLoad();
    std::lock_guard lock(g_mutex);
    std::vector<std::string> names;
    for (auto& e : g_entries) names.push_back(e->config.name);
    return names;
}

bool VirtualEndpointVolume(const std::string& name, int direction, float* get, const float* set) {
    std::lock_guard lock(g_mutex);
    auto e = FindLocked(name);
    if (!e) return false;
    // Any nonzero direction selects the capture level, and a level that is set is clamped to 0..1.
    std::atomic<float>& v = e->volume[direction ? 1 : 0];
    if (set) v.store(std::clamp(*set, 0.0f, 1.0f), std::memory_order_relaxed);
    if (get) *get = v.load(std::memory_order_relaxed);
    return true;
}

CAuxletClient* VirtualEndpointClient(const std::string& name, int direction) {
    std::lock_guard lock(g_mutex);
    auto e = FindLocked(name);
    if (!e) return nullptr;
    // Returns null for an unknown name or when allocation fails. The client shares the entry.
    return new (std::nothrow) CVirtualEndpointClient(e, direction);
}

int VirtualEndpointAdd(const VirtualEndpointConfig& config) {
    VirtualEndpointsLoad();  // the environment's endpoint stays listed first
    return AddEntry(config);
}

int VirtualEndpointClear() {
    std::lock_guard lock(g_mutex);
    // Returns 0 when any endpoint still had a client, but clears the list all the same.
    int all = 1;
    for (auto& e : g_entries)
        if (e->clients.load(std::memory_order_acquire)) all = 0;
    g_entries.clear();  // a client keeps its endpoint alive
    return all;
}

int VirtualEndpointGetStats(const char* name, VirtualEndpointStats* stats) {
    if (name == nullptr || stats == nullptr) return 0;
    std::lock_guard lock(g_mutex);
    auto e = FindLocked(name);
    if (!e) return 0;
    // These are relaxed loads, so with a client running the counters may come from slightly
    // different periods.
    stats->framesPlayed = e->played.load(std::memory_order_relaxed);
    stats->underrunFrames = e->underrun.load(std::memory_order_relaxed);
    stats->framesCaptured = e->captured.load(std::memory_order_relaxed);
    stats->overrunFrames = e->overrun.load(std::memory_order_relaxed);
    stats->volume[0] = e->volume[0].load(std::memory_order_relaxed);
    stats->volume[1] = e->volume[1].load(std::memory_order_relaxed);
    return 1;
}

size_t VirtualEndpointReadSink(const char* name, size_t from, int16_t* dst, size_t max) {
    if (name == nullptr || dst == nullptr) return 0;
    std::lock_guard lock(g_mutex);
    auto e = FindLocked(name);
    if (!e || !e->sink) return 0;
    // from, max and the result count int16 samples, not frames. The count is clamped to the sink's
    // capacity.
    const size_t written = std::min(e->sinkWritten.load(std::memory_order_acquire), e->sinkCapacity);
    if (from >= written) return 0;
    const size_t n = std::min(max, written - from);
    std::memcpy(dst, e->sink.get() + from, n * sizeof(int16_t));
    return n;
}

int VirtualEndpointParse(const char* text, VirtualEndpointConfig* config) {
    if (text == nullptr || config == nullptr) return 0;
    VirtualEndpointConfig c;
    const bool read = ReadVirtualDeviceText(text, &c.name, [&c](std::string_view key, std::string_view value) {
        const VirtualSettingUse use = TakeCommonVirtualSetting(c, key, value);
        // Settings common to all virtual devices are handled first. One that is recognised but
        // rejected fails the whole text.
        if (use != VirtualSettingUse::NotCommon) return use == VirtualSettingUse::Taken;
        double d = 0;
        if (!ParseVirtualNumber(value, &d)) return false;
        // Only period and block are this kind's own keys. Any other key fails the read, and their
        // values are truncated to whole milliseconds.
        if (key == "period") {
            c.periodMs = static_cast<int>(d);
        } else if (key == "block") {
            c.blockTimeMs = static_cast<int>(d);
        } else {
            return false;
        }
        return true;
    });
    // config is written only for a usable result, so it is left untouched on failure.
    if (!read || !Usable(c)) return 0;
    *config = c;
    return 1;
}
