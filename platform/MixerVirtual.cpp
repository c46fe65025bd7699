/*
 * Keeps virtual mixer state per device and direction in process-wide maps, built on first use. The
 * capture side has a recording selector over Mic and Line sources, each with mute and volume; the
 * playback side has one Master line with mute and volume. CVirtualMixer objects read and change
 * that shared state under one mutex, and VirtualMixerChange changes it from outside by line name.
 * Either path recomputes the capture gain of an input device and then calls every registered
 * watcher with the changed control id. The gain is an atomic per device that the audio side reads
 * through VirtualCaptureGain without the mutex.
 */
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/MixerBackend.h"
#include "platform/VirtualMixer.h"

namespace {

// lines is the layout each mixer object copies. values holds each control's current values by id:
// one entry for a mute or volume, and one per item for a selector. watchers point at the callbacks
// of the mixer objects now watching.
struct MixerState {
    std::vector<MixerLineModel> lines;
    std::map<DWORD, std::vector<LONG>> values;
    std::vector<std::function<void(DWORD)>*> watchers;
};

std::mutex g_mutex;  // guards every state and its watchers
// Keyed by device name and whether it is the capture side, so one device name has separate
// playback and capture states.
std::map<std::pair<std::string, bool>, MixerState> g_states;
std::map<std::string, std::atomic<float>> g_captureGains;  // by device; nodes stay put

constexpr LONG kUnityVolume = 49152;  // a line's first value leaves the capture as it is

// Creates the device's gain at 1.0 on first use; callers hold g_mutex. The reference stays valid
// after the mutex is released because map nodes do not move.
std::atomic<float>& CaptureGainLocked(const std::string& device) {
    return g_captureGains.try_emplace(device, 1.0f).first->second;
}

// The selected source line's volume over its first value; 0 when muted.
void UpdateCaptureGainLocked(const std::string& device, MixerState& s) {
    const std::vector<LONG>& chosen = s.values[MixerControlId(0, 3)];
    float gain = 0.0f;
    for (size_t item = 0; item < chosen.size(); ++item) {
        if (!chosen[item]) continue;
        const size_t line = item + 1;  // the selector's items are the source lines in order
        const bool muted = s.values[MixerControlId(line, 0)].at(0) != 0;
        gain = muted ? 0.0f : static_cast<float>(s.values[MixerControlId(line, 1)].at(0)) / kUnityVolume;
        break;
    }
    CaptureGainLocked(device).store(gain, std::memory_order_relaxed);
}

MixerControlModel Control(size_t line, int slot, DWORD type, LONG max) {
    MixerControlModel c;
    c.type = type;
    c.id = MixerControlId(line, slot);
    c.maximum = max;
    return c;
}

MixerState& StateLocked(const std::string& device, bool input) {
    // Builds the default layout only when the entry is new; later calls return the existing state
    // untouched, values included.
    auto [it, added] = g_states.try_emplace({device, input});
    MixerState& s = it->second;
    if (!added) return s;
    if (input) {
        MixerLineModel rec{"Recording", MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {}};
        MixerControlModel mux = Control(0, 3, MIXERCONTROL_CONTROLTYPE_MUX, 1);
        mux.items = {"Mic", "Line"};
        rec.controls.push_back(mux);
        s.lines.push_back(rec);
        // The selector starts on Mic, item 0.
        s.values[mux.id] = {1, 0};
        for (const char* name : {"Mic", "Line"}) {
            const size_t i = s.lines.size();
            MixerLineModel l{name, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, {}};
            l.controls.push_back(Control(i, 0, MIXERCONTROL_CONTROLTYPE_MUTE, 1));
            l.controls.push_back(Control(i, 1, MIXERCONTROL_CONTROLTYPE_VOLUME, 65535));
            s.values[MixerControlId(i, 0)] = {0};
            // Starts at kUnityVolume, so the gain's initial 1.0 agrees with what
            // UpdateCaptureGainLocked would compute before any change.
            s.values[MixerControlId(i, 1)] = {49152};
            s.lines.push_back(l);
        }
    } else {
        MixerLineModel master{"Master", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, {}};
        master.controls.push_back(Control(0, 0, MIXERCONTROL_CONTROLTYPE_MUTE, 1));
        master.controls.push_back(Control(0, 1, MIXERCONTROL_CONTROLTYPE_VOLUME, 65535));
        s.values[MixerControlId(0, 0)] = {0};
        // Master starts unmuted at the top of its range.
        s.values[MixerControlId(0, 1)] = {65535};
        s.lines.push_back(master);
    }
    return s;
}

// Runs each watcher while the caller holds g_mutex, so a watcher must not call Get, Set, Watch or
// VirtualMixerChange on the same thread.
void NotifyLocked(MixerState& s, DWORD id) {
    for (auto* w : s.watchers) (*w)(id);
}

class CVirtualMixer final : public CMixerBackend {
public:
    CVirtualMixer(std::string device, bool input) : m_device(std::move(device)), m_input(input) {
        std::lock_guard lock(g_mutex);
        // Copies the layout once; Lines() returns this copy without taking the mutex.
        m_lines = StateLocked(m_device, m_input).lines;
    }
    ~CVirtualMixer() override {
        std::lock_guard lock(g_mutex);
        // Unregisters m_changed before the member is destroyed, so no later notify calls into a
        // destroyed object.
        std::erase(StateLocked(m_device, m_input).watchers, &m_changed);
    }
    std::string Name() const override { return m_device; }
    const std::vector<MixerLineModel>& Lines() const override { return m_lines; }
    bool Get(DWORD id, std::vector<LONG>* values) override {
        std::lock_guard lock(g_mutex);
        MixerState& s = StateLocked(m_device, m_input);
        const auto it = s.values.find(id);
        if (it == s.values.end()) return false;
        *values = it->second;
        return true;
    }
    bool Set(DWORD id, const std::vector<LONG>& values) override {
        std::lock_guard lock(g_mutex);
        MixerState& s = StateLocked(m_device, m_input);
        const auto it = s.values.find(id);
        if (it == s.values.end()) return false;
        // Example: stored {1, 0} set with {0, 7} becomes {0, 1}; stored items past the end of
        // values become 0.
        if (values.size() > 1) {  // a selector: one item chosen
            for (size_t i = 0; i < it->second.size(); ++i) it->second[i] = i < values.size() && values[i] != 0;
        } else {
            it->second = values;
        }
        if (m_input) UpdateCaptureGainLocked(m_device, s);
        NotifyLocked(s, id);
        return true;
    }
    // Notifications come on the thread that made the change, as posts.
    bool Watch(std::function<void(DWORD)> changed) override {
        std::lock_guard lock(g_mutex);
        m_changed = std::move(changed);
        // The state keeps a pointer to this member, which the destructor removes.
        StateLocked(m_device, m_input).watchers.push_back(&m_changed);
        return true;
    }

private:
    std::string m_device;
    bool m_input;
    std::vector<MixerLineModel> m_lines;
    std::function<void(DWORD)> m_changed;
};

}  // namespace

std::unique_ptr<CMixerBackend> MakeVirtualMixer(const std::string& deviceName, bool input) {
    return std::make_unique<CVirtualMixer>(deviceName, input);
}

// Finds the first line whose name matches exactly and replaces its volume (slot 1) or mute (slot
// 0) with value. Returns 1 on success, and 0 for a null argument, an unknown line, or a line
// without that control, such as Recording.
int VirtualMixerChange(const char* device, int input, const char* line, int volumeNotMute, long value) {
    if (!device || !line) return 0;
    std::lock_guard lock(g_mutex);
    MixerState& s = StateLocked(device, input != 0);
    for (size_t i = 0; i < s.lines.size(); ++i) {
        if (s.lines[i].name != line) continue;
        const DWORD id = MixerControlId(i, volumeNotMute ? 1 : 0);
        const auto it = s.values.find(id);
        if (it == s.values.end()) return 0;
        it->second = {static_cast<LONG>(value)};
        if (input) UpdateCaptureGainLocked(device, s);
        NotifyLocked(s, id);
        return 1;
    }
    return 0;
}

// The reference can be kept and read without the mutex; before any change on that device it reads
// 1.0.
const std::atomic<float>& VirtualCaptureGain(const std::string& device) {
    std::lock_guard lock(g_mutex);
    return CaptureGainLocked(device);
}
