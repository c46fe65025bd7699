// ALSA behind the WAVE calls: S16_LE interleaved, non-blocking PCM, one I/O
// thread per open device that waits on the PCM and moves one period at a time.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ThreadPriority.h"
#include "platform/WaveDeviceList.h"

namespace {

// The device's buffer. A shorter one (40 ms) ran dry on a busy machine
// behind ALSA's pulse plugin: each underrun threw away what was queued, the
// call's receive buffer emptied and refilled, and the far end went silent
// for seconds at a time.
constexpr unsigned kLatencyUs = 100000;

// A device that moved no frame for this long while it ran is taken for
// hung: stopping or closing it would wait on what stands behind it (ALSA's
// pulse plugin waits up to thirty seconds on a server stopped by a signal).
constexpr auto kAnswerTime = std::chrono::seconds(1);

// How long an output with room and no block waits before it looks again.
constexpr auto kBlockWait = std::chrono::milliseconds(2);

// Handles of hung devices, let go unclosed for the rest of the run.
std::mutex g_hungLock;
std::vector<snd_pcm_t*> g_hung;

// ALSA prints its own diagnostics to stderr; ours go through result codes.
void Quiet(const char*, int, const char*, int, const char*, ...) {}
void SilenceAlsa() {
    static const int once = snd_lib_error_set_handler(&Quiet);
    (void)once;
}

MMRESULT FromAlsa(int err) {
    switch (-err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return MMSYSERR_BADDEVICEID;
        case EBUSY:
        case EAGAIN: return MMSYSERR_ALLOCATED;
        case ENOMEM: return MMSYSERR_NOMEM;
        case EINVAL: return WAVERR_BADFORMAT;
        case ENOSYS:
        case ELIBACC:
        case ENOEXEC: return MMSYSERR_NODRIVER;
        default: return MMSYSERR_ERROR;
    }
}

struct CAlsaStream final : CWaveStream {
    CAlsaStream(snd_pcm_t* pcm, bool output, int rate, int channels, WaveCallback cb, DWORD_PTR instance,
                snd_pcm_uframes_t bufferSize, snd_pcm_uframes_t period)
        : CWaveStream(output, rate, channels, cb, instance), m_pcm(pcm), m_bufferSize(bufferSize), m_period(period) {
        m_buffer.assign(static_cast<size_t>(period) * static_cast<size_t>(channels), 0);
        if (output) m_silence.assign(m_buffer.size(), 0);
        if (output) HoldLastBlock();
    }
    ~CAlsaStream() override {
        StopThread();
        // A hung device is let go unclosed: its handle stays with ALSA (and
        // the plugin's own thread), so that no close waits on it.
        if (!m_hung && !Unanswered()) {
            snd_pcm_close(m_pcm);
            return;
        }
        std::lock_guard lock(g_hungLock);
        g_hung.push_back(m_pcm);
    }

    // I/O thread, or after it ended: running and moving no frame for the bound.
    bool Unanswered() const { return m_running && std::chrono::steady_clock::now() - m_lastMoved >= kAnswerTime; }
    void Moved() { m_lastMoved = std::chrono::steady_clock::now(); }

    // False when the device cannot be brought back: it went away (a card
    // unplugged, the sound server behind a plugin gone), or hangs.
    bool Recover(int err) {
        m_leadDue = true;
        m_leadLeft = 0;
        if (snd_pcm_recover(m_pcm, err, 1) >= 0) return true;
        if (Unanswered()) return !(m_hung = true);
        snd_pcm_drop(m_pcm);
        return snd_pcm_prepare(m_pcm) >= 0;
    }

    // Some PCMs (the "null" plugin, a "file" plugin over it) have no clock
    // and take or give frames as fast as they are asked; hold such a device
    // to its rate. The whole lead is slept away, in slices that still notice
    // a stop: a cap shorter than one period would let it run fast.
    void Pace(snd_pcm_sframes_t frames) {
        m_frames += static_cast<uint64_t>(frames);
        for (;;) {
            const double ahead = static_cast<double>(m_frames) / m_rate -
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count() -
                                 2.0 * kLatencyUs / 1e6;
            if (ahead <= 0 || StopRequested()) return;
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(ahead, 0.02)));
        }
    }

    // The frame the listener hears now; everything before it has played.
    uint64_t PlayedPosition() {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0) return m_written;
        return m_written - std::min<uint64_t>(static_cast<uint64_t>(delay), m_written);
    }

    // Silence goes out only where the device would otherwise run dry: while
    // paused, or when what it holds and what there is to write come to less
    // than half its buffer. A period padded while the device still held
    // plenty would push the rest of the call back by the padding, a gap on
    // air. The half is no sign of trouble: ALSA's pulse device gives its
    // server half the buffer at once.
    bool PadsShortPeriod(snd_pcm_sframes_t avail, int taken) const {
        const auto held = static_cast<snd_pcm_sframes_t>(m_bufferSize) - avail;
        return Paused() || held + taken < static_cast<snd_pcm_sframes_t>(m_bufferSize / 2);
    }

    // A device that has not started, or ran dry and was brought back, starts
    // once its buffer is full. The silence that takes goes ahead of the audio
    // there is, so that the audio follows unbroken once it plays: padding each
    // period instead chopped the audio that came after a stall. Reckoned once
    // per start: a device without a clock (ALSA's null) never fills.
    void ReckonLead(snd_pcm_sframes_t avail, int pending) {
        if (!m_leadDue || Paused()) return;
        m_leadDue = false;
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING) return;
        m_leadLeft = std::max<snd_pcm_sframes_t>(0, avail - pending - WaitingFrames());
    }

    // Writes what m_buffer holds from its start; false once the device is
    // lost. Frames the device did not take stay there, to go again once it
    // is brought back.
    bool WritePending(int& pending) {
        const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, m_buffer.data(), static_cast<snd_pcm_uframes_t>(pending));
        if (n > 0) {
            const size_t samples = static_cast<size_t>(n) * static_cast<size_t>(m_channels);
            std::memmove(m_buffer.data(), m_buffer.data() + samples,
                         (static_cast<size_t>(pending) * static_cast<size_t>(m_channels) - samples) * sizeof(int16_t));
            pending -= static_cast<int>(n);
        }
        return Wrote(n);
    }

    bool WriteSilence(snd_pcm_sframes_t frames) {
        return Wrote(snd_pcm_writei(m_pcm, m_silence.data(), static_cast<snd_pcm_uframes_t>(frames)));
    }

    // What a write returned; false once the device is lost.
    bool Wrote(snd_pcm_sframes_t n) {
        if (n < 0) return Recover(static_cast<int>(n));
        m_written += static_cast<uint64_t>(n);
        if (n > 0) Moved();
        Pace(n);
        return true;
    }

    void RunOutput() {
        m_start = std::chrono::steady_clock::now();
        m_running = true;  // an output plays silence when it has no block
        Moved();
        int pending = 0;  // frames pulled into m_buffer, not yet written
        while (!StopRequested()) {
            if (ServiceCommands()) pending = 0;
            if (HoldsBlock()) ReturnPlayed(PlayedPosition());
            const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
            if (avail < 0) {
                if (!Recover(static_cast<int>(avail))) return RunLost();
                continue;
            }
            if (avail < static_cast<snd_pcm_sframes_t>(m_period)) {
                // Not started and with less than a period of room: no write
                // will fill it to where it starts by itself.
                if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED) {
                    if (snd_pcm_start(m_pcm) < 0 && !Recover(-EPIPE)) return RunLost();
                    continue;
                }
                const int w = snd_pcm_wait(m_pcm, 20);
                if (w < 0 && !Recover(w)) return RunLost();
                continue;
            }
            ReckonLead(avail, pending);
            if (m_leadLeft > 0) {
                const uint64_t before = m_written;
                if (!WriteSilence(std::min(m_leadLeft, static_cast<snd_pcm_sframes_t>(m_period)))) return RunLost();
                m_leadLeft -= static_cast<snd_pcm_sframes_t>(m_written - before);
                DelayUnwritten(before, m_written - before);
                continue;
            }
            if (pending == 0) {
                const int taken = PullOutput(m_buffer.data(), static_cast<int>(m_period), m_written);
                pending = PadsShortPeriod(avail, taken) ? static_cast<int>(m_period) : taken;
            }
            if (pending == 0) {
                std::this_thread::sleep_for(kBlockWait);
                continue;
            }
            if (!WritePending(pending)) return RunLost();
        }
    }

    void RunInput() {
        bool& running = m_running;
        while (!StopRequested()) {
            const uint32_t seen = EventCount();
            ServiceCommands();
            if (!Started()) {
                if (running) {
                    if (Unanswered()) {
                        m_hung = true;
                        return RunLost();
                    }
                    snd_pcm_drop(m_pcm);
                    snd_pcm_prepare(m_pcm);
                    running = false;
                }
                WaitEvent(seen);
                continue;
            }
            if (!running) {
                snd_pcm_start(m_pcm);
                Moved();
                running = true;
                m_start = std::chrono::steady_clock::now();
                m_frames = 0;
            }
            const int w = snd_pcm_wait(m_pcm, 20);
            if (w < 0) {
                if (!Recover(w)) return RunLost();
                running = false;
                continue;
            }
            const snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, m_buffer.data(), m_period);
            if (n == -EAGAIN) continue;
            if (n < 0) {
                if (!Recover(static_cast<int>(n))) return RunLost();
                running = false;
                continue;
            }
            PushInput(m_buffer.data(), static_cast<int>(n));
            if (n > 0) Moved();
            Pace(n);
        }
    }

    void Run() override {
        // This thread moves the device's audio: like a sound server's, it
        // must not wait behind the machine's other work.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        if (m_output) {
            RunOutput();
        } else {
            RunInput();
        }
    }

    snd_pcm_t* m_pcm;
    snd_pcm_uframes_t m_bufferSize;
    snd_pcm_uframes_t m_period;
    uint64_t m_written = 0;  // frames handed to the device since open
    std::chrono::steady_clock::time_point m_start;
    uint64_t m_frames = 0;
    // I/O thread; read by the destructor once it has ended.
    bool m_running = false;
    bool m_hung = false;
    std::chrono::steady_clock::time_point m_lastMoved;
    std::vector<int16_t> m_buffer;
    std::vector<int16_t> m_silence;  // a period
    bool m_leadDue = true;            // a start to reckon the lead for
    snd_pcm_sframes_t m_leadLeft = 0;  // silence still to go ahead of the audio
};

}  // namespace

MMRESULT OpenAlsaStream(const std::string& name, bool output, const WAVEFORMATEX& format, WaveCallback callback,
                        DWORD_PTR instance, bool queryOnly, CWaveStream** out) {
    SilenceAlsa();
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, name.c_str(), output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                           SND_PCM_NONBLOCK);
    if (err < 0) return FromAlsa(err);
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                             format.nSamplesPerSec, 1, kLatencyUs);
    if (err < 0) {
        snd_pcm_close(pcm);
        return err == -EINVAL ? WAVERR_BADFORMAT : FromAlsa(err);
    }
    if (queryOnly) {
        snd_pcm_close(pcm);
        return MMSYSERR_NOERROR;
    }
    snd_pcm_uframes_t bufferSize = 0, period = 0;
    if (snd_pcm_get_params(pcm, &bufferSize, &period) < 0 || period == 0) period = format.nSamplesPerSec / 100;
    bufferSize = std::max(bufferSize, period);
    auto* s = new (std::nothrow) CAlsaStream(pcm, output, static_cast<int>(format.nSamplesPerSec), format.nChannels,
                                             callback, instance, bufferSize, period);
    if (s == nullptr) {
        snd_pcm_close(pcm);
        return MMSYSERR_NOMEM;
    }
    *out = s;
    return MMSYSERR_NOERROR;
}

// ALSA's descriptions run over lines ("HDA Intel PCH, ALC3246 Analog" then
// "Front output / input"); one line reads better in a list.
std::string JoinedLines(const char* text) {
    std::string joined;
    for (const char* p = text; *p; ++p) joined += *p == '\n' ? std::string(", ") : std::string(1, *p);
    return joined;
}

std::string AlsaProductName(const AlsaPcm& pcm) {
    return pcm.description.empty() ? pcm.name : pcm.description + " (" + pcm.name + ")";
}

// One walk over ALSA's hints serves both directions: each walk loads and
// parses every configuration file and plugin again. "default" is device 0
// whether or not ALSA lists it (it lists it only while some configuration
// gives it a description), so that the numbers stored in the settings keep
// their devices.
AlsaDeviceNames ListAlsaDevices() {
    SilenceAlsa();
    AlsaDeviceNames names;
    names.outputs = names.inputs = {AlsaPcm{"default", ""}};
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return names;
    for (void** h = hints; *h != nullptr; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        if (name) {
            const AlsaPcm pcm{name, desc ? JoinedLines(desc) : std::string()};
            if (std::strcmp(name, "default") == 0) {
                names.outputs.front().description = names.inputs.front().description = pcm.description;
            } else {
                if (ioid == nullptr || std::strcmp(ioid, "Output") == 0) names.outputs.push_back(pcm);
                if (ioid == nullptr || std::strcmp(ioid, "Input") == 0) names.inputs.push_back(pcm);
            }
        }
        std::free(name);
        std::free(desc);
        std::free(ioid);
    }
    snd_device_name_free_hint(hints);
    return names;
}
