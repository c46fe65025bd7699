// The PulseAudio backend of the endpoint functions: sinks and sources as
// endpoints, their volumes, and streams whose callbacks on the server
// connection's own thread move bytes to and from the client's ring.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/AuxletBackend.h"
#include "platform/CrashHandler.h"
#include "platform/ThreadPriority.h"

namespace {

// A connection to the server with its own thread. Every call into the
// library runs under the thread's lock (CLock).
class CPulseConnection {
public:
    CPulseConnection() : m_loop(pa_threaded_mainloop_new()) {}
    ~CPulseConnection() {
        if (m_loop) pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_threaded_mainloop_free(m_loop);
    }
    CPulseConnection(const CPulseConnection&) = delete;
    CPulseConnection& operator=(const CPulseConnection&) = delete;

    struct CLock {
        explicit CLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~CLock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    // How long a server may take to answer before it counts as hung: a call
    // into it never holds its caller longer (a server stopped by a signal
    // would otherwise hold it until the library's own thirty seconds).
    static constexpr int kAnswerMs = 1000;

    // Connects to the server the environment names (never starting one);
    // false when none answers within five seconds.
    bool Connect() {
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) return false;
        CLock lock(m_loop);
        // The loop's thread runs our stream callbacks: its first event gives
        // it the crash handler's stack and the real-time level of a thread
        // that moves a device's audio, before any of them can run.
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(m_loop), &CPulseConnection::PrepareLoopThread, &m_crashStack);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Velmora");
        if (!m_context) return false;
        pa_context_set_state_callback(m_context, &CPulseConnection::Signal, m_loop);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        WaitFor([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) ||
                             pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                5000);
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    // Waits (under the lock, woken by the callbacks' signals) until `done`
    // holds, for `ms` at most; false when it still does not.
    template <class Done>
    bool WaitFor(Done done, int ms = kAnswerMs) {
        if (done()) return true;
        Alarm alarm{m_loop, false};
        pa_time_event* timer = pa_context_rttime_new(m_context, pa_rtclock_now() + static_cast<pa_usec_t>(ms) * 1000,
                                                     &CPulseConnection::Ring, &alarm);
        if (!timer) return false;
        while (!done() && !alarm.rung) pa_threaded_mainloop_wait(m_loop);
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
        return done();
    }

    // Runs an operation to its end (under the lock); one the server does not
    // answer in time is given up.
    bool Finish(pa_operation* op) {
        if (!op) return false;
        const bool done = WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    struct Alarm {
        pa_threaded_mainloop* loop;
        bool rung;
    };
    static void Ring(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* alarm = static_cast<Alarm*>(data);
        alarm->rung = true;
        pa_threaded_mainloop_signal(alarm->loop, 0);
    }

    static void Signal(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void PrepareLoopThread(pa_mainloop_api*, void* stack) {
        static_cast<CCrashHandler::CLibraryThreadStack*>(stack)->UseOnThisThread();
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }

    // Freed after the destructor has stopped the loop and its thread.
    CCrashHandler::CLibraryThreadStack m_crashStack;
    pa_threaded_mainloop* m_loop;
    pa_context* m_context = nullptr;
};

struct ListResult {
    pa_threaded_mainloop* loop;
    std::vector<std::string>* names;
    std::vector<std::string>* descriptions;
};

template <typename Info>
void AddName(pa_context*, const Info* info, int eol, void* data) {
    auto* r = static_cast<ListResult*>(data);
    if (eol == 0 && info) {
        r->names->push_back(info->name);
        if (r->descriptions)
            r->descriptions->push_back(info->description && *info->description ? info->description : info->name);
    }
    if (eol) pa_threaded_mainloop_signal(r->loop, 0);
}

struct VolumeResult {
    pa_threaded_mainloop* loop;
    bool found = false;
    pa_cvolume volume{};
};

template <typename Info>
void TakeVolume(pa_context*, const Info* info, int eol, void* data) {
    auto* r = static_cast<VolumeResult*>(data);
    if (eol == 0 && info) {
        r->found = true;
        r->volume = info->volume;
    }
    if (eol) pa_threaded_mainloop_signal(r->loop, 0);
}

void Done(pa_context*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

class CPulseClient final : public CAuxletClient {
public:
    // The shortest piece capture asks for. (22 ms would keep a PipeWire
    // graph at its default cycle of 1024 frames, but then a PulseAudio
    // source that hands over 2 s pieces reached the call only in part.)
    static constexpr int kCapturePieceMs = 20;
    CPulseClient(std::string device, int direction) : CAuxletClient(direction), m_device(std::move(device)) {}
    ~CPulseClient() override { Close(); }

private:
    bool OpenStream(int* blockMs) override {
        m_connection = std::make_unique<CPulseConnection>();
        if (!m_connection->Connect()) {
            SetError("No PulseAudio server answers.");
            m_connection.reset();
            return false;
        }
        CPulseConnection::CLock lock(m_connection->m_loop);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, static_cast<uint8_t>(m_channels)};
        m_stream = pa_stream_new(m_connection->m_context, m_direction ? "Velmora capture" : "Velmora playback", &spec,
                                 nullptr);
        if (!m_stream) return Failed();
        pa_stream_set_state_callback(m_stream, &CPulseClient::StateChanged, m_connection->m_loop);
        const uint32_t block = static_cast<uint32_t>(*blockMs * BytesPerMs());
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.tlength = std::max<uint32_t>(4 * block, 60 * BytesPerMs());
        attr.minreq = block;
        // Capture pieces of a block would drive a PipeWire server's whole
        // graph at that period, which a desktop's scheduling does not hold;
        // the reader takes pieces of any length.
        attr.fragsize = std::max<uint32_t>(block, kCapturePieceMs * BytesPerMs());
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        int r;
        if (m_direction == 0) {
            pa_stream_set_write_callback(m_stream, &CPulseClient::Writable, this);
            r = pa_stream_connect_playback(m_stream, m_device.c_str(), &attr, flags, nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(m_stream, &CPulseClient::Readable, this);
            r = pa_stream_connect_record(m_stream, m_device.c_str(), &attr, flags);
        }
        if (r < 0) return Failed();
        const bool settled = m_connection->WaitFor(
            [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) ||
                            pa_stream_get_state(m_stream) == PA_STREAM_READY; },
            5000);
        if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) return Failed();
        // From here on a server that goes away, or an endpoint taken from
        // under the stream, leaves the stream lost.
        pa_context_set_state_callback(m_connection->m_context, &CPulseClient::ContextChanged, this);
        pa_stream_set_state_callback(m_stream, &CPulseClient::StreamChanged, this);
        if (m_direction == 0) {
            const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
            m_grantedTarget = granted ? granted->tlength : attr.tlength;
            m_largestRequest.store(0, std::memory_order_relaxed);
            m_targetGrown = false;
            // The server asks for data only when its room changes: a ring that
            // was empty then is offered again once per block.
            m_periodUs = static_cast<pa_usec_t>(*blockMs) * 1000;
            m_timer = pa_context_rttime_new(m_connection->m_context, pa_rtclock_now() + m_periodUs, &CPulseClient::Tick,
                                            this);
        }
        return true;
    }

    // A server whose cycle is longer than what it keeps of the stream (a
    // PipeWire graph set to run at 2048 frames takes 43 ms a cycle, and keeps
    // less of the asked target, the rest being its own latency) pulls more at
    // once than it holds: each cycle would then hang on this side answering
    // at once. Once such a pull is seen, the server keeps a cycle more.
    void AfterAdd() override {
        const uint32_t cycle = m_largestRequest.load(std::memory_order_relaxed);
        if (m_targetGrown || cycle <= m_grantedTarget || !m_stream) return;
        m_targetGrown = true;
        CPulseConnection::CLock lock(m_connection->m_loop);
        const pa_buffer_attr* now = pa_stream_get_buffer_attr(m_stream);
        if (!now) return;
        pa_buffer_attr attr = *now;
        attr.tlength = m_grantedTarget + cycle;
        if (pa_operation* op = pa_stream_set_buffer_attr(m_stream, &attr, nullptr, nullptr)) pa_operation_unref(op);
    }

    static void Tick(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* data) {
        auto* self = static_cast<CPulseClient*>(data);
        if (self->m_stream && pa_stream_get_state(self->m_stream) == PA_STREAM_READY) {
            const size_t room = pa_stream_writable_size(self->m_stream);
            if (room != static_cast<size_t>(-1)) Fill(self->m_stream, room, self);
        }
        pa_context_rttime_restart(self->m_connection->m_context, e, pa_rtclock_now() + self->m_periodUs);
    }

    bool Failed() {
        SetError(pa_strerror(pa_context_errno(m_connection->m_context)));
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        return false;
    }

    bool Cork(int cork) {
        CPulseConnection::CLock lock(m_connection->m_loop);
        if (!m_connection->Finish(pa_stream_cork(m_stream, cork, &CPulseClient::Corked, m_connection->m_loop))) {
            SetError(pa_strerror(pa_context_errno(m_connection->m_context)));
            return false;
        }
        return true;
    }
    bool StartStream() override { return m_stream && Cork(0); }
    // Nothing waits on a pause: the server takes the requests in order, and
    // a hung one would hold the stop (and the close after it).
    void StopStream() override {
        if (!m_stream) return;
        CPulseConnection::CLock lock(m_connection->m_loop);
        if (pa_operation* op = pa_stream_cork(m_stream, 1, nullptr, nullptr)) pa_operation_unref(op);
    }
    void CloseStream() override {
        if (!m_connection) return;
        {
            CPulseConnection::CLock lock(m_connection->m_loop);
            if (m_timer) {
                pa_threaded_mainloop_get_api(m_connection->m_loop)->time_free(m_timer);
                m_timer = nullptr;
            }
            pa_context_set_state_callback(m_connection->m_context, &CPulseConnection::Signal, m_connection->m_loop);
            if (m_stream) {
                pa_stream_set_state_callback(m_stream, nullptr, nullptr);
                pa_stream_set_write_callback(m_stream, nullptr, nullptr);
                pa_stream_set_read_callback(m_stream, nullptr, nullptr);
                pa_stream_disconnect(m_stream);
                pa_stream_unref(m_stream);
                m_stream = nullptr;
            }
        }
        m_connection.reset();  // stops the connection's thread
    }

    // Connection thread: the server wants `bytes` (the most it asked for at
    // once is noted); what the ring holds goes.
    static void Writable(pa_stream* s, size_t bytes, void* data) {
        auto* self = static_cast<CPulseClient*>(data);
        const auto asked = static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX));
        if (asked > self->m_largestRequest.load(std::memory_order_relaxed))
            self->m_largestRequest.store(asked, std::memory_order_relaxed);
        Fill(s, bytes, self);
    }
    static void Fill(pa_stream* s, size_t bytes, CPulseClient* self) {
        while (bytes > 0) {
            void* buffer = nullptr;
            size_t n = bytes;
            if (pa_stream_begin_write(s, &buffer, &n) < 0 || !buffer) return;
            const int got = self->Pull(static_cast<uint8_t*>(buffer), static_cast<int>(n) & ~3);
            if (got <= 0) {
                pa_stream_cancel_write(s);
                break;
            }
            pa_stream_write(s, buffer, static_cast<size_t>(got), nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= std::min(bytes, static_cast<size_t>(got));
        }
        const size_t wanted = pa_stream_writable_size(s);
        self->NoteOwed(wanted == static_cast<size_t>(-1) ? 0 : wanted);
    }

    static void Readable(pa_stream* s, size_t, void* data) {
        auto* self = static_cast<CPulseClient*>(data);
        const void* buffer = nullptr;
        size_t n = 0;
        size_t delivered = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &buffer, &n) == 0 && n > 0) {
            delivered += n;
            if (buffer) {
                self->Push(static_cast<const uint8_t*>(buffer), static_cast<int>(n));
            } else {
                // A hole in the stream: silence of its length.
                static const uint8_t zeros[4096] = {};
                for (size_t left = n; left > 0;) {
                    const size_t k = std::min(left, sizeof zeros);
                    self->Push(zeros, static_cast<int>(k));
                    left -= k;
                }
            }
            pa_stream_drop(s);
        }
        self->NoteDelivery(static_cast<int>(std::min<size_t>(delivered, INT32_MAX)));
    }

    static void StateChanged(pa_stream*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    // Connection thread: a failed or ended context or stream is a lost one.
    static void ContextChanged(pa_context* c, void* data) {
        auto* self = static_cast<CPulseClient*>(data);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->MarkLost();
        pa_threaded_mainloop_signal(self->m_connection->m_loop, 0);
    }
    static void StreamChanged(pa_stream* s, void* data) {
        auto* self = static_cast<CPulseClient*>(data);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->MarkLost();
        pa_threaded_mainloop_signal(self->m_connection->m_loop, 0);
    }
    static void Corked(pa_stream*, int, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    std::string m_device;
    std::unique_ptr<CPulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;
    pa_usec_t m_periodUs = 3000;
    // Playback: the target the server granted, the most it asked for at once
    // (connection thread), and whether the target grew by that.
    uint32_t m_grantedTarget = 0;
    std::atomic<uint32_t> m_largestRequest{0};
    bool m_targetGrown = false;
};

}  // namespace

bool PulseListEndpoints(int direction, std::vector<std::string>* names, int* defaultIndex,
                        std::vector<std::string>* descriptions) {
    names->clear();
    if (descriptions) descriptions->clear();
    *defaultIndex = -1;
    CPulseConnection c;
    if (!c.Connect()) return false;
    CPulseConnection::CLock lock(c.m_loop);
    ListResult r{c.m_loop, names, descriptions};
    pa_operation* op = direction == 0
                           ? pa_context_get_sink_info_list(c.m_context, &AddName<pa_sink_info>, &r)
                           : pa_context_get_source_info_list(c.m_context, &AddName<pa_source_info>, &r);
    if (!c.Finish(op)) return false;
    struct ServerResult {
        pa_threaded_mainloop* loop;
        std::string sink, source;
    } s{c.m_loop, {}, {}};
    c.Finish(pa_context_get_server_info(
        c.m_context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* sr = static_cast<ServerResult*>(data);
            if (info) {
                sr->sink = info->default_sink_name ? info->default_sink_name : "";
                sr->source = info->default_source_name ? info->default_source_name : "";
            }
            pa_threaded_mainloop_signal(sr->loop, 0);
        },
        &s));
    const std::string& want = direction == 0 ? s.sink : s.source;
    for (size_t i = 0; i < names->size(); ++i)
        if ((*names)[i] == want) *defaultIndex = static_cast<int>(i);
    return true;
}

bool PulseVolume(const std::string& name, int direction, float* get, const float* set) {
    CPulseConnection c;
    if (!c.Connect()) return false;
    CPulseConnection::CLock lock(c.m_loop);
    VolumeResult r{c.m_loop};
    pa_operation* op =
        direction == 0
            ? pa_context_get_sink_info_by_name(c.m_context, name.c_str(), &TakeVolume<pa_sink_info>, &r)
            : pa_context_get_source_info_by_name(c.m_context, name.c_str(), &TakeVolume<pa_source_info>, &r);
    if (!c.Finish(op) || !r.found) return false;
    if (set) {
        const double v = std::clamp(static_cast<double>(*set), 0.0, 1.0);
        pa_cvolume_set(&r.volume, r.volume.channels, static_cast<pa_volume_t>(std::lround(v * PA_VOLUME_NORM)));
        op = direction == 0 ? pa_context_set_sink_volume_by_name(c.m_context, name.c_str(), &r.volume, &Done, c.m_loop)
                            : pa_context_set_source_volume_by_name(c.m_context, name.c_str(), &r.volume, &Done, c.m_loop);
        if (!c.Finish(op)) return false;
    }
    if (get) *get = static_cast<float>(static_cast<double>(pa_cvolume_avg(&r.volume)) / PA_VOLUME_NORM);
    return true;
}

CAuxletClient* PulseClient(const std::string& name, int direction) {
    return new (std::nothrow) CPulseClient(name, direction);
}
