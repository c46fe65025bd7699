// The WAVE calls over the device list. Opening, closing and listing take the
// list's mutex; the per-block calls (write, add buffer, pause) do not.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/MixerBackend.h"
#include "platform/WaveDeviceList.h"

namespace {

// The process-wide device table behind every WAVE call. Ids of one direction count the virtual
// entries first and then the ALSA ones, so id 0 is the first virtual device whenever one is
// configured.
struct DeviceList {
    std::mutex mutex;
    // Set on the first load, so the environment and ALSA are each read once; later ALSA reads
    // happen only through WaveRescanDevices.
    bool loaded = false;
    // Entries are held by unique_ptr, so a stream's m_entry pointer stays valid while these
    // vectors grow, shrink or are rebuilt.
    std::vector<std::unique_ptr<WaveDeviceEntry>> virtualOut, virtualIn, alsaOut, alsaIn;
    // Entries no longer listed; an open stream may still point at one.
    std::vector<std::unique_ptr<WaveDeviceEntry>> retired;
};

DeviceList& List() {
    static DeviceList list;
    return list;
}

// Each configuration becomes two entries with the same name and config, one output and one input,
// so a virtual device shows in both directions.
void AddVirtualLocked(DeviceList& list, const VirtualWaveConfig& config) {
    for (bool output : {true, false}) {
        auto entry = std::make_unique<WaveDeviceEntry>();
        entry->name = entry->productName = config.name;
        entry->output = output;
        entry->isVirtual = true;
        entry->config = config;
        (output ? list.virtualOut : list.virtualIn).push_back(std::move(entry));
    }
}

// Rejects a config a virtual device could not run: an empty name, a non-finite value, a period
// outside 1 to 100 ms, a rate error outside the open range -50% to 50%, or a sink longer than an
// hour. For example, periodMs 0 or rateErrorPercent 50.0 fails.
bool UsableConfig(const VirtualWaveConfig& c) {
    return !c.name.empty() && std::isfinite(c.rateErrorPercent) && std::isfinite(c.toneHz) &&
           std::isfinite(c.toneLevel) && c.periodMs >= 1 && c.periodMs <= 100 && c.rateErrorPercent > -50.0 &&
           c.rateErrorPercent < 50.0 && c.sinkSeconds >= 0 && c.sinkSeconds <= 3600;
}

// A name listed before keeps its entry, so streams open on it stay valid.
void LoadAlsaLocked(DeviceList& list) {
    const AlsaDeviceNames alsa = ListAlsaDevices();
    for (bool output : {true, false}) {
        auto& entries = output ? list.alsaOut : list.alsaIn;
        std::vector<std::unique_ptr<WaveDeviceEntry>> listed;
        for (const AlsaPcm& pcm : output ? alsa.outputs : alsa.inputs) {
            // A listed name that matches a current entry moves that entry into the new list, with
            // only its product name refreshed. The slot it leaves is null, which the e && test
            // skips if the same name is listed twice.
            auto known = std::find_if(entries.begin(), entries.end(),
                                      [&](const auto& e) { return e && e->name == pcm.name; });
            if (known != entries.end()) {
                (*known)->productName = AlsaProductName(pcm);
                listed.push_back(std::move(*known));
                continue;
            }
            auto entry = std::make_unique<WaveDeviceEntry>();
            entry->name = pcm.name;
            entry->productName = AlsaProductName(pcm);
            entry->output = output;
            listed.push_back(std::move(entry));
        }
        // Any entry still present was not listed this time. It goes to retired rather than being
        // destroyed, because an open stream's m_entry may still point at it.
        for (auto& gone : entries)
            if (gone) list.retired.push_back(std::move(gone));
        entries = std::move(listed);
    }
}

// Runs only once. The environment's virtual device is added only when it parses and passes
// UsableConfig; otherwise it is dropped without an error.
void LoadLocked(DeviceList& list) {
    if (list.loaded) return;
    list.loaded = true;
    if (const char* env = std::getenv("VELMORA_VIRTUAL_AUDIO"); env && *env) {
        VirtualWaveConfig config;
        if (VirtualWaveParse(env, &config) && UsableConfig(config)) AddVirtualLocked(list, config);
    }
    LoadAlsaLocked(list);
}

UINT CountLocked(DeviceList& list, bool output) {
    LoadLocked(list);
    return static_cast<UINT>(output ? list.virtualOut.size() + list.alsaOut.size()
                                    : list.virtualIn.size() + list.alsaIn.size());
}

WaveDeviceEntry* FindLocked(DeviceList& list, UINT id, bool output) {
    LoadLocked(list);
    // WAVE_MAPPER resolves to id 0: the first virtual device if there is one, else the first ALSA
    // entry, which ListAlsaDevices always makes "default".
    if (id == WAVE_MAPPER) id = 0;
    auto& virt = output ? list.virtualOut : list.virtualIn;
    auto& alsa = output ? list.alsaOut : list.alsaIn;
    // Example with one virtual device: id 0 is that device, id 1 becomes ALSA index 0, and id 2
    // becomes ALSA index 1. An id past both lists gives null.
    if (id < virt.size()) return virt[id].get();
    id -= static_cast<UINT>(virt.size());
    if (id < alsa.size()) return alsa[id].get();
    return nullptr;
}

// Searches only the virtual entries, so an ALSA device is never found by name here.
WaveDeviceEntry* FindByNameLocked(DeviceList& list, const char* name, bool output) {
    LoadLocked(list);
    for (auto& e : output ? list.virtualOut : list.virtualIn)
        if (e->name == name) return e.get();
    return nullptr;
}

// Accepts only 16-bit PCM, mono or stereo, at 1000 to 192000 Hz, with nBlockAlign equal to two
// bytes per channel. nAvgBytesPerSec and cbSize are not checked.
MMRESULT CheckFormat(const WAVEFORMATEX* f) {
    if (f == nullptr) return MMSYSERR_INVALPARAM;
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->wBitsPerSample != 16) return WAVERR_BADFORMAT;
    if (f->nChannels < 1 || f->nChannels > 2) return WAVERR_BADFORMAT;
    if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000) return WAVERR_BADFORMAT;
    if (f->nBlockAlign != f->nChannels * 2) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

MMRESULT Open(bool output, HWAVE* out, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback,
              DWORD_PTR instance, DWORD flags) {
    // A query checks the device and format without keeping anything open, so out may be null then.
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query && out == nullptr) return MMSYSERR_INVALPARAM;
    // Cleared before any failure path, so the caller never keeps an old handle value.
    if (out) *out = nullptr;
    DeviceList& list = List();
    // Held through opening and StartThread, so no rescan or clear can run between finding the
    // entry and tying the stream to it.
    std::lock_guard lock(list.mutex);
    WaveDeviceEntry* entry = FindLocked(list, id, output);
    if (entry == nullptr) return MMSYSERR_BADDEVICEID;
    if (const MMRESULT r = CheckFormat(format); r != MMSYSERR_NOERROR) return r;
    const auto cb = reinterpret_cast<WaveCallback>(callback);
    // A virtual entry takes one stream at a time. Its open slot is set only after
    // OpenVirtualStream succeeds and is cleared in Close; a query succeeds here once the format
    // passes.
    if (entry->isVirtual) {
        if (query) return MMSYSERR_NOERROR;
        if (entry->open.load(std::memory_order_acquire) != nullptr) return MMSYSERR_ALLOCATED;
        CWaveStream* stream = nullptr;
        const MMRESULT r = OpenVirtualStream(*entry, *format, cb, instance, &stream);
        if (r != MMSYSERR_NOERROR) return r;
        // Set before the thread starts, so everything the stream does afterwards, Close included,
        // can reach its entry.
        stream->m_entry = entry;
        entry->open.store(stream, std::memory_order_release);
        stream->StartThread();
        *out = stream;
        return MMSYSERR_NOERROR;
    }
    CWaveStream* stream = nullptr;
    // For ALSA, OpenAlsaStream answers a query by opening and configuring the PCM and then closing
    // it again. No per-entry open slot is kept here for ALSA entries.
    const MMRESULT r = OpenAlsaStream(entry->name, output, *format, cb, instance, query, &stream);
    if (r != MMSYSERR_NOERROR || query) return r;
    stream->m_entry = entry;
    stream->StartThread();
    *out = stream;
    return MMSYSERR_NOERROR;
}

MMRESULT Close(HWAVE h) {
    if (!IsWaveStream(h)) return MMSYSERR_INVALHANDLE;
    // Refused while headers are still queued, leaving the stream and its entry untouched.
    if (h->HasQueued()) return WAVERR_STILLPLAYING;
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    auto* entry = static_cast<WaveDeviceEntry*>(h->m_entry);
    if (entry && entry->isVirtual) {
        CloseVirtualStream(*entry, h);
        entry->open.store(nullptr, std::memory_order_release);
    }
    // Deleting runs the stream's destructor; for ALSA that stops the I/O thread before the PCM is
    // closed or let go.
    delete h;
    return MMSYSERR_NOERROR;
}

MMRESULT Prepare(HWAVE h, WAVEHDR* hdr, UINT size) {
    if (!IsWaveStream(h)) return MMSYSERR_INVALHANDLE;
    if (hdr == nullptr || size < sizeof(WAVEHDR) || hdr->lpData == nullptr) return MMSYSERR_INVALPARAM;
    // Overwrites the whole flag word with WHDR_PREPARED, dropping WHDR_DONE and any other bit. The
    // release store pairs with the I/O thread's acquire loads.
    std::atomic_ref<DWORD>(hdr->dwFlags).store(WHDR_PREPARED, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(HWAVE h, WAVEHDR* hdr, UINT size) {
    if (!IsWaveStream(h)) return MMSYSERR_INVALHANDLE;
    if (hdr == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::atomic_ref<DWORD> flags(hdr->dwFlags);
    // A queued header cannot be unprepared. Only the prepared bit is cleared, so WHDR_DONE
    // survives.
    if (flags.load(std::memory_order_acquire) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    flags.fetch_and(~WHDR_PREPARED, std::memory_order_acq_rel);
    return MMSYSERR_NOERROR;
}

MMRESULT Queue(HWAVE h, WAVEHDR* hdr, UINT size) {
    if (!IsWaveStream(h)) return MMSYSERR_INVALHANDLE;
    if (hdr == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    const DWORD flags = std::atomic_ref<DWORD>(hdr->dwFlags).load(std::memory_order_acquire);
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // Shared by waveOutWrite and waveInAddBuffer; Submit receives only headers that are prepared
    // and not already queued.
    return h->Submit(hdr);
}

MMRESULT Caps(bool output, UINT id, char* name, DWORD* formats, WORD* channels) {
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    WaveDeviceEntry* entry = FindLocked(list, id, output);
    if (entry == nullptr) return MMSYSERR_BADDEVICEID;
    // snprintf cuts a longer product name to fit kWaveProductNameBytes, terminator included.
    std::snprintf(name, kWaveProductNameBytes, "%s", entry->productName.c_str());
    *formats = 0xFFF;  // every classic rate, mono and stereo, 8 and 16 bits
    *channels = 2;
    return MMSYSERR_NOERROR;
}

}  // namespace

WAVEFORMATEX MakePcmFormat(int rate, int channels) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    // Example: 48000 Hz stereo gives nBlockAlign 4 and nAvgBytesPerSec 192000.
    f.nAvgBytesPerSec = static_cast<DWORD>(rate) * f.nBlockAlign;
    return f;
}

UINT waveOutGetNumDevs() {
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    return CountLocked(list, true);
}
UINT waveInGetNumDevs() {
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    return CountLocked(list, false);
}
MMRESULT waveOutGetDevCapsA(UINT id, WAVEOUTCAPSA* caps, UINT size) {
    if (caps == nullptr || size < sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
    *caps = WAVEOUTCAPSA{};
    return Caps(true, id, caps->szPname, &caps->dwFormats, &caps->wChannels);
}
MMRESULT waveInGetDevCapsA(UINT id, WAVEINCAPSA* caps, UINT size) {
    if (caps == nullptr || size < sizeof(WAVEINCAPSA)) return MMSYSERR_INVALPARAM;
    *caps = WAVEINCAPSA{};
    return Caps(false, id, caps->szPname, &caps->dwFormats, &caps->wChannels);
}

MMRESULT waveOutOpen(HWAVEOUT* out, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    return Open(true, out, id, format, callback, instance, flags);
}
MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size) { return Prepare(h, hdr, size); }
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size) { return Unprepare(h, hdr, size); }
MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR* hdr, UINT size) {
    // An input handle is refused here. An invalid handle falls through to Queue, which reports it
    // as invalid.
    if (IsWaveStream(h) && !h->m_output) return MMSYSERR_INVALHANDLE;
    return Queue(h, hdr, size);
}
MMRESULT waveOutPause(HWAVEOUT h) {
    if (!IsWaveStream(h) || !h->m_output) return MMSYSERR_INVALHANDLE;
    h->SetPaused(true);
    return MMSYSERR_NOERROR;
}
MMRESULT waveOutRestart(HWAVEOUT h) {
    if (!IsWaveStream(h) || !h->m_output) return MMSYSERR_INVALHANDLE;
    h->SetPaused(false);
    return MMSYSERR_NOERROR;
}
MMRESULT waveOutReset(HWAVEOUT h) {
    if (!IsWaveStream(h) || !h->m_output) return MMSYSERR_INVALHANDLE;
    h->Reset();
    return MMSYSERR_NOERROR;
}
MMRESULT waveOutClose(HWAVEOUT h) { return Close(h); }

MMRESULT waveInOpen(HWAVEIN* out, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
    return Open(false, out, id, format, callback, instance, flags);
}
MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size) { return Prepare(h, hdr, size); }
MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size) { return Unprepare(h, hdr, size); }
MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* hdr, UINT size) {
    if (IsWaveStream(h) && h->m_output) return MMSYSERR_INVALHANDLE;
    return Queue(h, hdr, size);
}
MMRESULT waveInStart(HWAVEIN h) {
    if (!IsWaveStream(h) || h->m_output) return MMSYSERR_INVALHANDLE;
    h->SetStarted(true);
    return MMSYSERR_NOERROR;
}
MMRESULT waveInStop(HWAVEIN h) {
    if (!IsWaveStream(h) || h->m_output) return MMSYSERR_INVALHANDLE;
    h->SetStarted(false);
    return MMSYSERR_NOERROR;
}
MMRESULT waveInReset(HWAVEIN h) {
    if (!IsWaveStream(h) || h->m_output) return MMSYSERR_INVALHANDLE;
    // Stops capture before Reset, so the stream is left stopped, as waveInStop would leave it.
    h->SetStarted(false);
    h->Reset();
    return MMSYSERR_NOERROR;
}
MMRESULT waveInClose(HWAVEIN h) { return Close(h); }

// ---- virtual device administration ----

int VirtualWaveAdd(const VirtualWaveConfig& config) {
    if (!UsableConfig(config)) return 0;
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    // Loading first puts the environment's device in place before the name check, so a config with
    // the same name is refused. Only outputs are checked, because each add creates both
    // directions.
    LoadLocked(list);
    if (FindByNameLocked(list, config.name.c_str(), true)) return 0;
    AddVirtualLocked(list, config);
    return 1;
}

void WaveRescanDevices() {
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    // Before the first load, this call only performs that load. After it, only ALSA is read again
    // and the virtual entries stay as they are.
    if (!list.loaded) {
        LoadLocked(list);
        return;
    }
    LoadAlsaLocked(list);
}

int VirtualWaveClear() {
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    // Becomes 0 if any virtual entry has an open stream; that entry is kept and the rest are
    // erased.
    int all = 1;
    for (auto* v : {&list.virtualOut, &list.virtualIn}) {
        for (auto it = v->begin(); it != v->end();) {
            if ((*it)->open.load(std::memory_order_acquire) != nullptr) {
                all = 0;
                ++it;
            } else {
                it = v->erase(it);
            }
        }
    }
    return all;
}

int VirtualWaveGetStats(const char* name, int output, VirtualWaveStats* stats) {
    if (name == nullptr || stats == nullptr) return 0;
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    WaveDeviceEntry* e = FindByNameLocked(list, name, output != 0);
    if (e == nullptr) return 0;
    *stats = VirtualWaveStats{};
    // The same two counters serve both directions: done counts frames played or captured, and lost
    // counts underrun or overrun frames.
    const uint64_t done = e->framesDone.load(std::memory_order_acquire);
    const uint64_t lost = e->framesLost.load(std::memory_order_acquire);
    if (output) {
        stats->framesPlayed = done;
        stats->underrunFrames = lost;
    } else {
        stats->framesCaptured = done;
        stats->overrunFrames = lost;
    }
    return 1;
}

size_t VirtualWaveReadSink(const char* name, size_t from, int16_t* dst, size_t max) {
    if (name == nullptr || dst == nullptr) return 0;
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    WaveDeviceEntry* e = FindByNameLocked(list, name, true);
    if (e == nullptr || !e->sink) return 0;
    // Counts samples, not frames, and never reads past sinkCapacity. Example: 1000 written, from
    // 900 and max 256 copies 100.
    const size_t written = std::min(e->sinkWritten.load(std::memory_order_acquire), e->sinkCapacity);
    if (from >= written) return 0;
    const size_t n = std::min(max, written - from);
    std::memcpy(dst, e->sink.get() + from, n * sizeof(int16_t));
    return n;
}

// Fills name and isVirtual only on success; WAVE_MAPPER resolves here just as it does for an open.
bool WaveDeviceIdentity(UINT id, bool output, std::string* name, bool* isVirtual) {
    DeviceList& list = List();
    std::lock_guard lock(list.mutex);
    const WaveDeviceEntry* e = FindLocked(list, id, output);
    if (e == nullptr) return false;
    *name = e->name;
    *isVirtual = e->isVirtual;
    return true;
}
