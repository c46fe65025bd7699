#pragma once
// Audio whose every sample frame carries its own number, fed to a playback
// device as a call's decoder feeds it, and the count of frames in what the
// device played that do not follow the frame before: a frame lost or played
// twice shows as one.
#include <cstddef>
#include <cstdint>
#include <vector>

class CNumberedFeed {
public:
    static constexpr int kWrap = 30000;  // numbers run 1..kWrap, over and again; 0 is silence

    explicit CNumberedFeed(int channels) : m_channels(channels) {}

    // `frames` more frames wait to be written.
    void Add(int frames) {
        for (int i = 0; i < frames; ++i, m_next = m_next % kWrap + 1)
            m_pending.insert(m_pending.end(), static_cast<size_t>(m_channels), static_cast<int16_t>(m_next));
    }
    const int16_t* Data() const { return m_pending.data(); }
    int Bytes() const { return static_cast<int>(m_pending.size() * 2); }
    // A live far end: of what waits, only the newest `frames` are kept.
    void KeepNewest(int frames) {
        const size_t keep = static_cast<size_t>(frames * m_channels);
        if (m_pending.size() > keep) m_pending.erase(m_pending.begin(), m_pending.end() - static_cast<std::ptrdiff_t>(keep));
    }
    // A write took this many bytes from the front.
    void Took(int bytes) {
        if (bytes > 0) m_pending.erase(m_pending.begin(), m_pending.begin() + bytes / 2);
    }

private:
    int m_channels;
    int m_next = 1;
    std::vector<int16_t> m_pending;
};

struct NumberedPlayback {
    size_t frames = 0;  // from the first numbered frame played to the last
    int steps = 0;      // samples that do not follow the frame before
};

// `played` holds `frames` interleaved frames, silence before and after.
inline NumberedPlayback CheckNumbered(const int16_t* played, size_t frames, int channels) {
    const size_t ch = static_cast<size_t>(channels);
    size_t first = 0, last = frames;
    while (first < frames && played[first * ch] == 0) ++first;
    while (last > first && played[(last - 1) * ch] == 0) --last;
    NumberedPlayback r;
    r.frames = last - first;
    for (size_t i = first + 1; i < last; ++i) {
        const int want = played[(i - 1) * ch] % CNumberedFeed::kWrap + 1;
        for (size_t c = 0; c < ch; ++c) r.steps += played[i * ch + c] != want;
    }
    return r;
}
