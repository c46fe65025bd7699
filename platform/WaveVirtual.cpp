// Virtual WAVE devices: frames move at rate x (1 + error) on a real or a
// simulated clock. The I/O thread produces a tone (or file) for capture and
// records playback into a buffer sized at open; files are read at open and
// written at close, never on the I/O thread.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/SimulatedDevices.h"
#include "platform/VirtualMixer.h"
#include "platform/VirtualDeviceText.h"
#include "platform/WaveDeviceList.h"

namespace {

// The simulated clock, in milliseconds, is moved only by VirtualWaveAdvanceMs; streams that use it
// measure from its value at construction.
std::atomic<uint64_t> g_simNowMs{0};

// Only streams on the simulated clock are listed: they are added at open and erased at close.
std::mutex g_simMutex;                   // guards the list of simulated streams
std::vector<struct CVirtualStream*> g_simStreams;

struct CVirtualStream final : CWaveStream {
    CVirtualStream(WaveDeviceEntry& entry, const WAVEFORMATEX& f, WaveCallback cb, DWORD_PTR instance)
        : CWaveStream(entry.output, static_cast<int>(f.nSamplesPerSec), f.nChannels, cb, instance),
          m_dev(entry),
          m_config(entry.config),
          m_speed(1.0 + entry.config.rateErrorPercent / 100.0),
          m_gain(VirtualCaptureGain(entry.config.name)) {
        // A period is rate x periodMs / 1000 frames, with at least 1. For example, 48000 Hz and 10
        // ms give 480 frames, and 8000 Hz with a period of 0 ms gives 1.
        m_period = std::max(1, m_rate * m_config.periodMs / 1000);
        m_buffer.assign(static_cast<size_t>(m_period) * static_cast<size_t>(m_channels), 0);
        m_startMs = g_simNowMs.load(std::memory_order_acquire);
        // Progress starts at the start time, so VirtualWaveAdvanceMs waits for this stream for any
        // later time.
        m_simDone.store(m_startMs, std::memory_order_relaxed);
        m_realStart = std::chrono::steady_clock::now();
    }

    // The frames due are elapsed ms x rate x speed / 1000. For example, 1000 ms at 48000 Hz with a
    // +1% error gives 48480.
    uint64_t TargetFrames(uint64_t simNow) const {
        double ms;
        if (m_config.simulatedClock) {
            ms = static_cast<double>(simNow - m_startMs);
        } else {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_realStart).count();
        }
        return static_cast<uint64_t>(ms * m_rate * m_speed / 1000.0);
    }

    // A loaded source file plays in a loop with the mixer gain applied and clipped to 16 bits. Its
    // position carries across periods, and because the source holds whole frames, the wrap keeps
    // the channels aligned.
    void ProducePeriod(int16_t* dst) {
        const size_t n = static_cast<size_t>(m_period) * static_cast<size_t>(m_channels);
        const double gain = m_gain.load(std::memory_order_relaxed);  // the mixer's recording line
        if (!m_source.empty()) {
            for (size_t i = 0; i < n; ++i) {
                dst[i] = static_cast<int16_t>(std::clamp(std::lround(m_source[m_sourcePos] * gain), -32768L, 32767L));
                if (++m_sourcePos >= m_source.size()) m_sourcePos = 0;
            }
            return;
        }
        // A tone sampled by a clock running at rate x speed: its frequency in
        // samples is lower when the clock is fast.
        const double step = 2.0 * M_PI * m_config.toneHz / (m_rate * m_speed);
        // A toneLevel outside 0..1 is clipped to that range, and 1.0 gives a peak of 32767.
        const double amp = std::clamp(m_config.toneLevel, 0.0, 1.0) * 32767.0;
        for (int i = 0; i < m_period; ++i) {
            const auto v =
                static_cast<int16_t>(std::clamp(std::lround(amp * gain * std::sin(m_phase)), -32768L, 32767L));
            m_phase += step;
            // The phase is kept within one cycle, so sin keeps its precision over long runs.
            if (m_phase > 2.0 * M_PI) m_phase -= 2.0 * M_PI;
            // Every channel gets the same sample.
            for (int c = 0; c < m_channels; ++c) dst[i * m_channels + c] = v;
        }
    }

    void ProcessPeriod() {
        const size_t samples = static_cast<size_t>(m_period) * static_cast<size_t>(m_channels);
        if (m_output) {
            const int got = PullOutput(m_buffer.data(), m_period);
            // framesDone always grows by a whole period; any part that no block filled counts as
            // lost.
            m_dev.framesDone.fetch_add(static_cast<uint64_t>(m_period), std::memory_order_relaxed);
            m_dev.framesLost.fetch_add(static_cast<uint64_t>(m_period - got), std::memory_order_relaxed);
            if (m_dev.sink) {
                const size_t w = m_dev.sinkWritten.load(std::memory_order_relaxed);
                // The copy is clipped to the sink's remaining room. Once the sink is full, n is 0
                // and further playback is dropped, so sinkWritten never exceeds sinkCapacity.
                const size_t n = std::min(samples, m_dev.sinkCapacity - std::min(w, m_dev.sinkCapacity));
                std::memcpy(m_dev.sink.get() + w, m_buffer.data(), n * sizeof(int16_t));
                m_dev.sinkWritten.store(w + n, std::memory_order_release);  // samples before count
            }
        } else {
            ProducePeriod(m_buffer.data());
            // The tone or source still advances before Start, but nothing is stored or counted
            // until then.
            if (!Started()) return;
            const int stored = PushInput(m_buffer.data(), m_period);
            m_dev.framesDone.fetch_add(static_cast<uint64_t>(m_period), std::memory_order_relaxed);
            m_dev.framesLost.fetch_add(static_cast<uint64_t>(m_period - stored), std::memory_order_relaxed);
        }
    }

    void Run() override {
        for (;;) {
            const uint32_t seen = EventCount();
            // The time is read together with the event count, so a VirtualWaveAdvanceMs call after
            // this point wakes the wait below.
            const uint64_t simNow = g_simNowMs.load(std::memory_order_acquire);
            ServiceCommands();
            if (StopRequested()) break;
            const uint64_t target = TargetFrames(simNow);
            // Only whole periods run, and the remainder waits for more time. For example, with a
            // target of 1000 frames and a period of 480, two periods run and m_frames ends at 960.
            while (m_frames + static_cast<uint64_t>(m_period) <= target) {
                ProcessPeriod();
                m_frames += static_cast<uint64_t>(m_period);
                // Commands are served between periods, so a Reset during a long catch-up is
                // answered at once.
                ServiceCommands();
            }
            if (m_config.simulatedClock) {
                // Reporting simNow as done releases VirtualWaveAdvanceMs for this stream; the wait
                // then lasts until the next poke or command.
                m_simDone.store(simNow, std::memory_order_release);
                m_simDone.notify_all();
                WaitEvent(seen);
            } else {
                // A real-clock stream polls every millisecond instead of waiting for events.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Nobody waits for a stopped stream.
        m_simDone.store(~uint64_t{0}, std::memory_order_release);
        m_simDone.notify_all();
    }

    void Poke() { Wake(); }

    WaveDeviceEntry& m_dev;
    VirtualWaveConfig m_config;
    double m_speed;
    const std::atomic<float>& m_gain;
    int m_period = 0;
    std::vector<int16_t> m_buffer;
    std::vector<int16_t> m_source;
    size_t m_sourcePos = 0;
    double m_phase = 0.0;
    uint64_t m_frames = 0;
    uint64_t m_startMs = 0;
    std::chrono::steady_clock::time_point m_realStart;
    std::atomic<uint64_t> m_simDone{0};
};

}  // namespace

MMRESULT OpenVirtualStream(WaveDeviceEntry& entry, const WAVEFORMATEX& format, WaveCallback callback,
                           DWORD_PTR instance, CWaveStream** out) {
    // nothrow new turns a failed allocation into MMSYSERR_NOMEM instead of an exception.
    auto* s = new (std::nothrow) CVirtualStream(entry, format, callback, instance);
    if (s == nullptr) return MMSYSERR_NOMEM;
    // Only capture devices read a source file, and the whole file is read here, off the I/O
    // thread; a missing file fails the open.
    if (!entry.output && !entry.config.sourceFile.empty()) {
        FILE* f = std::fopen(entry.config.sourceFile.c_str(), "rb");
        if (f == nullptr) {
            delete s;
            return MMSYSERR_NODRIVER;
        }
        int16_t block[4096];
        size_t n;
        // The file is read in 4096-sample chunks until about 64 Mi samples; the check comes before
        // each append, so up to 4095 more can be kept.
        while ((n = std::fread(block, sizeof(int16_t), 4096, f)) > 0 && s->m_source.size() < 64u * 1024 * 1024)
            s->m_source.insert(s->m_source.end(), block, block + n);
        std::fclose(f);
        // A trailing partial frame is dropped; for example, 10001 stereo samples become 10000. An
        // empty file leaves the source empty, so the tone is used.
        s->m_source.resize(s->m_source.size() - s->m_source.size() % static_cast<size_t>(format.nChannels));
    }
    if (entry.output) {
        // The capacity is seconds x rate x channels samples; for example, 10 s of 48000 Hz stereo
        // gives 960000. A zero capacity means no sink, which is not an error.
        entry.sinkCapacity = static_cast<size_t>(entry.config.sinkSeconds) * format.nSamplesPerSec * format.nChannels;
        entry.sink.reset(entry.sinkCapacity ? new (std::nothrow) int16_t[entry.sinkCapacity] : nullptr);
        if (entry.sinkCapacity && !entry.sink) {
            delete s;
            return MMSYSERR_NOMEM;
        }
        entry.sinkWritten.store(0, std::memory_order_release);
    }
    // The counters start again on each open of the entry.
    entry.framesDone.store(0, std::memory_order_relaxed);
    entry.framesLost.store(0, std::memory_order_relaxed);
    // The stream is listed only after construction and file loading have finished.
    if (entry.config.simulatedClock) {
        std::lock_guard lock(g_simMutex);
        g_simStreams.push_back(s);
    }
    *out = s;
    return MMSYSERR_NOERROR;
}

void CloseVirtualStream(WaveDeviceEntry& entry, CWaveStream* stream) {
    {
        std::lock_guard lock(g_simMutex);
        // The stream is unlisted first, so VirtualWaveAdvanceMs stops poking it and waiting on it
        // before its thread is stopped.
        std::erase(g_simStreams, static_cast<CVirtualStream*>(stream));
    }
    stream->StopThread();
    if (entry.output && entry.sink && !entry.config.sinkFile.empty()) {
        if (FILE* f = std::fopen(entry.config.sinkFile.c_str(), "wb")) {
            // The count is capped at the capacity before the write, on the closing thread.
            const size_t n = std::min(entry.sinkWritten.load(std::memory_order_acquire), entry.sinkCapacity);
            std::fwrite(entry.sink.get(), sizeof(int16_t), n, f);
            std::fclose(f);
        }
    }
}

// The mutex is held for the whole step, so the list cannot change. Every stream is poked first and
// then awaited, so on return each listed stream has run the periods due by the new time, or has
// stopped.
void VirtualWaveAdvanceMs(uint32_t ms) {
    std::lock_guard lock(g_simMutex);
    const uint64_t now = g_simNowMs.fetch_add(ms, std::memory_order_acq_rel) + ms;
    for (CVirtualStream* s : g_simStreams) s->Poke();
    for (CVirtualStream* s : g_simStreams) {
        uint64_t done = s->m_simDone.load(std::memory_order_acquire);
        // The loop re-checks after every wake, because a wait can return on an intermediate value
        // or spuriously.
        while (done < now) {
            s->m_simDone.wait(done, std::memory_order_acquire);
            done = s->m_simDone.load(std::memory_order_acquire);
        }
    }
    SimulatedDevicesAdvanced(now);
}

uint64_t VirtualWaveNowMs() { return g_simNowMs.load(std::memory_order_acquire); }

// The settings are parsed into a local copy, so *config changes only on success, when 1 is
// returned; common keys are offered to TakeCommonVirtualSetting first.
int VirtualWaveParse(const char* text, VirtualWaveConfig* config) {
    if (text == nullptr || config == nullptr) return 0;
    VirtualWaveConfig c;
    const bool read = ReadVirtualDeviceText(text, &c.name, [&c](std::string_view key, std::string_view value) {
        const VirtualSettingUse use = TakeCommonVirtualSetting(c, key, value);
        if (use != VirtualSettingUse::NotCommon) return use == VirtualSettingUse::Taken;
        double d = 0;
        if (key == "period" && ParseVirtualNumber(value, &d)) {
            // The period is truncated toward zero, so 2.5 becomes 2 ms.
            c.periodMs = static_cast<int>(d);
        } else if (key == "source") {
            c.sourceFile = std::string(value);
        } else if (key == "sink") {
            c.sinkFile = std::string(value);
        } else {
            return false;
        }
        return true;
    });
    // A device with no name is refused.
    if (!read || c.name.empty()) return 0;
    *config = c;
    return 1;
}
