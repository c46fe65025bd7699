// The JACK driver: a JACK client whose process callback is the buffer
// switch. Ports exist for the channels the host asked buffers for; samples
// cross as 32-bit integers. The ports live only while a call runs, so the
// connections an operator made are kept from one start to the next.
#include <jack/jack.h>
#include <jack/thread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AsioDriverBase.h"
#include "platform/AsioDrivers.h"
#include "platform/CrashHandler.h"

// {4A41434B-5645-4C4D-4F52-410000000001}
const CLSID kJackAsioClsid = {0x4A41434B, 0x5645, 0x4C4D, {0x4F, 0x52, 0x41, 0, 0, 0, 0, 1}};

namespace {

// Channels are offered in pairs: a server with no physical port, or an odd
// number of them, still gets a whole pair to patch by hand.
long PairedCount(size_t ports) { return std::max<long>(2, static_cast<long>((ports + 1) / 2 * 2)); }

// What each of our ports (by its own short name) was connected to when the
// last start ended; a port not listed has never run in this process.
std::mutex g_patchLock;
std::map<std::string, std::vector<std::string>> g_patches;

// A probe with no server running is not worth a line on stderr: the
// driver's own error text says it.
void Quiet(const char*) {}

// A server that ran no cycle for this long is taken for hung: every request
// to it would block its caller (a server stopped by a signal never answers).
constexpr int64_t kAnswerNs = 1'000'000'000;
constexpr const char* kClientName = "Velmora";

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class CJackAsioDriver;
// Drivers let go while their server hung: their clients stay open (closing
// one would wait on the server) and play silence, until a later open finds
// a server answering and closes them.
std::mutex g_parkedLock;
std::vector<CJackAsioDriver*> g_parked;

class CJackAsioDriver final : public CAsioDriverBase {
public:
    CJackAsioDriver() : CAsioDriverBase("JACK", 2, 2, ASIOSTInt32LSB) {}

    ASIOBool init(void*) override {
        if (m_client) return ASIOTrue;
        jack_status_t status{};
        m_client = jack_client_open(kClientName, JackNoStartServer, &status);
        if (m_client == nullptr) {
            m_error = "No JACK server is running.";
            return ASIOFalse;
        }
        // The server answers: clients let go while it hung can be closed
        // now, and the name one of them held is taken again.
        if (CloseParked() && std::strcmp(jack_get_client_name(m_client), kClientName) != 0) {
            jack_client_close(m_client);
            m_client = jack_client_open(kClientName, JackNoStartServer, &status);
            if (m_client == nullptr) {
                m_error = "No JACK server is running.";
                return ASIOFalse;
            }
        }
        m_rate = jack_get_sample_rate(m_client);
        // As many channels as the server has physical ports, each named after
        // the port it is first connected to.
        m_physicalIn = PhysicalPorts(true);
        m_physicalOut = PhysicalPorts(false);
        m_inputs = PairedCount(m_physicalIn.size());
        m_outputs = PairedCount(m_physicalOut.size());
        jack_set_process_callback(m_client, &CJackAsioDriver::Process, this);
        jack_on_shutdown(m_client, &CJackAsioDriver::Shutdown, this);
        return ASIOTrue;
    }

    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferred, long* granularity) override {
        if (!m_client) return ASE_NotPresent;
        const long n = static_cast<long>(jack_get_buffer_size(m_client));  // periods of other sizes are gathered
        if (minSize) *minSize = n;
        if (maxSize) *maxSize = n;
        if (preferred) *preferred = n;
        if (granularity) *granularity = 0;
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override {
        if (!m_client) return ASE_NotPresent;
        return rate == m_rate ? ASE_OK : ASE_NoClock;  // the server's rate is not ours to change
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        if (!m_client) return ASE_NotPresent;
        if (rate) *rate = m_rate;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override { return canSampleRate(rate); }

    ASIOError start() override {
        if (!m_client || m_channels.empty()) return ASE_InvalidMode;
        if (m_running.load(std::memory_order_acquire)) return ASE_OK;
        m_gathering = false;
        m_gathered = 0;
        for (std::vector<int32_t>& block : m_staged) std::fill(block.begin(), block.end(), 0);
        m_lastCycleNs.store(NowNs(), std::memory_order_release);  // the bound runs from here
        m_running.store(1, std::memory_order_release);
        if (jack_activate(m_client) != 0) {
            m_running.store(0, std::memory_order_release);
            return ASE_HWMalfunction;
        }
        Reconnect();
        return ASE_OK;
    }
    ASIOError stop() override {
        if (!m_client || !m_running.load(std::memory_order_acquire)) return ASE_OK;
        if (!Answering()) {
            // Its server hangs: no request may wait on it. The ports and the
            // client stay as they are, silent, and are let go at Release.
            m_parked.store(1, std::memory_order_release);
            m_running.store(0, std::memory_order_release);
            return ASE_OK;
        }
        Remember();
        jack_deactivate(m_client);  // returns once no process cycle runs
        m_running.store(0, std::memory_order_release);
        return ASE_OK;
    }

    unsigned long Release() override {
        stop();
        disposeBuffers();
        if (m_parked.load(std::memory_order_acquire)) {
            std::lock_guard lock(g_parkedLock);
            g_parked.push_back(this);
            return 0;
        }
        if (m_client) jack_client_close(m_client);
        delete this;
        return 0;
    }

private:
    bool ChannelsCreated() override {
        m_ports.clear();
        for (const Channel& c : m_channels) {
            char name[32];
            std::snprintf(name, sizeof name, "%s_%ld", c.input ? "in" : "out", c.number + 1);
            jack_port_t* p = jack_port_register(m_client, name, JACK_DEFAULT_AUDIO_TYPE,
                                                c.input ? JackPortIsInput : JackPortIsOutput, 0);
            if (p == nullptr) {
                ChannelsDisposed();
                return false;
            }
            m_ports.push_back(p);
            if (!c.input) m_outs.push_back(p);
        }
        m_staged.assign(m_channels.size(), std::vector<int32_t>(static_cast<size_t>(m_bufferSize), 0));
        return true;
    }
    void ChannelsDisposed() override {
        if (m_parked.load(std::memory_order_acquire)) return;  // its process callback still plays them
        for (jack_port_t* p : m_ports) jack_port_unregister(m_client, p);
        m_ports.clear();
        m_outs.clear();
    }

    // A process cycle ran within the bound: requests to the server return.
    bool Answering() const { return NowNs() - m_lastCycleNs.load(std::memory_order_acquire) < kAnswerNs; }

    // Closes the parked drivers, once a server answers again; true when
    // there were any.
    static bool CloseParked() {
        std::lock_guard lock(g_parkedLock);
        for (CJackAsioDriver* d : g_parked) {
            jack_client_close(d->m_client);  // its process thread has ended on return
            delete d;
        }
        const bool any = !g_parked.empty();
        g_parked.clear();
        return any;
    }

    void Remember() {
        std::lock_guard lock(g_patchLock);
        for (jack_port_t* p : m_ports) {
            std::vector<std::string>& peers = g_patches[jack_port_short_name(p)];
            peers.clear();
            if (const char** names = jack_port_get_connections(p)) {
                for (const char** n = names; *n; ++n) peers.emplace_back(*n);
                jack_free(names);
            }
        }
    }

    // The peers a port had when the last start ended; on its first start the
    // physical port of its number, when the server has one.
    void Reconnect() {
        std::lock_guard lock(g_patchLock);
        for (size_t k = 0; k < m_ports.size(); ++k) {
            jack_port_t* p = m_ports[k];
            const bool input = m_channels[k].input;
            std::vector<std::string> peers;
            if (auto known = g_patches.find(jack_port_short_name(p)); known != g_patches.end()) {
                peers = known->second;
            } else if (const std::string physical = PhysicalPort(input, m_channels[k].number); !physical.empty()) {
                peers.push_back(physical);
            }
            for (const std::string& peer : peers) {
                if (input)
                    jack_connect(m_client, peer.c_str(), jack_port_name(p));
                else
                    jack_connect(m_client, jack_port_name(p), peer.c_str());
            }
        }
    }

    // The server's physical capture ports (for inputs) or playback ports.
    std::vector<std::string> PhysicalPorts(bool input) const {
        const unsigned long flags = JackPortIsPhysical | (input ? JackPortIsOutput : JackPortIsInput);
        const char** names = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
        std::vector<std::string> ports;
        if (!names) return ports;
        for (const char** n = names; *n; ++n) ports.emplace_back(*n);
        jack_free(names);
        return ports;
    }
    std::string PhysicalPort(bool input, long n) const {
        const std::vector<std::string>& ports = input ? m_physicalIn : m_physicalOut;
        return n >= 0 && n < static_cast<long>(ports.size()) ? ports[static_cast<size_t>(n)] : std::string();
    }
    std::string ChannelName(bool input, long channel) const override {
        const std::string physical = PhysicalPort(input, channel);
        return physical.empty() ? CAsioDriverBase::ChannelName(input, channel) : physical;
    }

    static int32_t FromJack(float v) {
        return static_cast<int32_t>(std::lrint(std::clamp(static_cast<double>(v), -1.0, 1.0) * 2147483647.0));
    }
    static float ToJack(int32_t v) { return static_cast<float>(v / 2147483648.0); }

    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CJackAsioDriver*>(arg);
        self->m_lastCycleNs.store(NowNs(), std::memory_order_release);
        if (!self->m_running.load(std::memory_order_acquire)) {
            // Parked: what its ports held last would play over and over.
            if (self->m_parked.load(std::memory_order_acquire))
                for (jack_port_t* p : self->m_outs)
                    std::memset(jack_port_get_buffer(p, frames), 0, sizeof(float) * frames);
            return 0;
        }
        if (static_cast<long>(frames) != self->m_bufferSize) self->m_gathering = true;
        if (self->m_gathering) {
            self->Gather(frames);
            return 0;
        }
        size_t i = 0, o = 0;
        self->RunPeriod(
            [self, frames, &i](const Channel&, uint8_t* half) {
                const auto* in = static_cast<const float*>(jack_port_get_buffer(self->InputPort(i++), frames));
                auto* out = reinterpret_cast<int32_t*>(half);
                for (jack_nframes_t k = 0; k < frames; ++k) out[k] = FromJack(in[k]);
            },
            [self, frames, &o](const Channel&, uint8_t* half) {
                auto* out = static_cast<float*>(jack_port_get_buffer(self->OutputPort(o++), frames));
                const auto* in = reinterpret_cast<const int32_t*>(half);
                for (jack_nframes_t k = 0; k < frames; ++k) out[k] = ToJack(in[k]);
            });
        return 0;
    }

    // A server whose period is not the block (PipeWire changes its period as
    // clients come and go): its periods are gathered into whole blocks, and
    // each block's output plays while the next one gathers, one block later.
    void Gather(jack_nframes_t frames) {
        for (jack_nframes_t done = 0; done < frames;) {
            const auto k = static_cast<jack_nframes_t>(
                std::min<long>(static_cast<long>(frames - done), m_bufferSize - m_gathered));
            for (size_t c = 0; c < m_ports.size(); ++c) {
                auto* port = static_cast<float*>(jack_port_get_buffer(m_ports[c], frames)) + done;
                int32_t* staged = m_staged[c].data() + m_gathered;
                if (m_channels[c].input)
                    for (jack_nframes_t n = 0; n < k; ++n) staged[n] = FromJack(port[n]);
                else
                    for (jack_nframes_t n = 0; n < k; ++n) port[n] = ToJack(staged[n]);
            }
            done += k;
            m_gathered += k;
            if (m_gathered < m_bufferSize) continue;
            m_gathered = 0;
            const auto bytes = static_cast<size_t>(m_bufferSize) * sizeof(int32_t);
            RunPeriod([this, bytes](const Channel& c, uint8_t* half) { std::memcpy(half, Staged(c), bytes); },
                      [this, bytes](const Channel& c, uint8_t* half) { std::memcpy(Staged(c), half, bytes); });
        }
    }
    int32_t* Staged(const Channel& c) { return m_staged[static_cast<size_t>(&c - m_channels.data())].data(); }

    static void Shutdown(void* arg) {
        // The server went away: no more periods will come, and the host must
        // start the driver afresh (its client is dead).
        auto* self = static_cast<CJackAsioDriver*>(arg);
        if (self->m_parked.load(std::memory_order_acquire)) return;  // its host has let it go
        self->m_running.store(0, std::memory_order_release);
        if (self->m_callbacks.asioMessage) self->m_callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    }

    // The i-th input (output) port, in the order the channels were created.
    jack_port_t* InputPort(size_t i) const { return NthPort(true, i); }
    jack_port_t* OutputPort(size_t i) const { return NthPort(false, i); }
    jack_port_t* NthPort(bool input, size_t n) const {
        for (size_t k = 0; k < m_channels.size(); ++k)
            if (m_channels[k].input == input && n-- == 0) return m_ports[k];
        return nullptr;
    }

    jack_client_t* m_client = nullptr;
    std::vector<std::string> m_physicalIn, m_physicalOut;  // as the server listed them at init
    std::vector<jack_port_t*> m_ports;  // one per channel, same order
    std::vector<jack_port_t*> m_outs;   // the output ones among them
    std::vector<std::vector<int32_t>> m_staged;  // per channel: the block gathering (inputs) or playing (outputs)
    long m_gathered = 0;
    bool m_gathering = false;  // once the server's period differed, until the next start
    std::atomic<int> m_running{0};
    std::atomic<int64_t> m_lastCycleNs{0};
    std::atomic<int> m_parked{0};      // its server hung while it ran
};

void* MakeJackDriver(const CLSID&) { return static_cast<IAsioDriver*>(new (std::nothrow) CJackAsioDriver()); }

}  // namespace

void AsioJackRegisterClass() {
    jack_set_error_function(&Quiet);
    jack_set_info_function(&Quiet);
    // JACK's own threads run the buffer switch: they start with the crash
    // handler's alternate stack, so that an overflow there is reported too.
    jack_set_thread_creator(&CCrashHandler::CreateGuardedThread);
    ComRegisterClass(kJackAsioClsid, &MakeJackDriver);
}
