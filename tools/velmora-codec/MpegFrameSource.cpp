#include "tools/velmora-codec/MpegFrameSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Room for a few of the longest frames (free format included) in one look.
constexpr int kWindowBytes = 1 << 16;
constexpr int kId3HeaderBytes = 10;

// Bytes of an ID3v2 tag at `data` (its header and footer included); 0 for none.
int64_t Id3v2TagBytes(const uint8_t* data, int size) {
    if (size < kId3HeaderBytes || std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF) return 0;
    int64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (data[i] & 0x80) return 0;  // a tag's size is 4 x 7 bits
        body = (body << 7) | data[i];
    }
    const bool footer = (data[5] & 0x10) != 0;
    return kId3HeaderBytes + body + (footer ? kId3HeaderBytes : 0);
}
// Enough for the first frame and the two behind it at any bit rate.
constexpr int kFirstLookBytes = 3 * 8192;

// Whether the frame found at `data` is followed by two more headers of its
// layer, rate and channels (free-format ones a frame's length apart, give or
// take the padding slot, and there); past the end of the bytes a header of a
// frame of known length counts as there.
bool FollowedTwice(const uint8_t* data, int size, const MpegFrameMatch& m) {
    const MpegStreamShape shape{m.header.layer, m.header.sampleRate, m.header.channels};
    const bool freeFormat = m.header.frameBytes <= 0;
    const auto headerAt = [&](int at, MpegHeader* next) {
        return ParseMpegHeader(data + at, next) && FitsMpegStream(*next, shape) && (next->frameBytes <= 0) == freeFormat;
    };
    int at = m.length;
    for (int k = 0; k < 2; ++k) {
        MpegHeader next;
        if (at + 4 > size) return true;
        if (!headerAt(at, &next)) return false;
        if (!freeFormat) {
            at += next.frameBytes;
            continue;
        }
        const int step = m.length;
        int found = 0;
        // Its length comes from the very headers it is checked by: they must be there.
        for (const int length : {step, step - 1, step + 1})
            if (!found && at + length + 4 <= size && headerAt(at + length, &next)) found = length;
        if (!found) return false;
        at += found;
    }
    return true;
}
}  // namespace

CMpegFrameSource::CMpegFrameSource(ByteSource source, int layer)
    : m_source(std::move(source)), m_window(kWindowBytes) {
    m_shape.layer = layer;
}

bool CMpegFrameSource::Refill() {
    if (m_ended) return false;
    std::memmove(m_window.data(), m_window.data() + m_pos, static_cast<size_t>(m_end - m_pos));
    m_end -= m_pos;
    m_pos = 0;
    const int before = m_end;
    while (m_end < static_cast<int>(m_window.size())) {
        const size_t got = m_source(m_window.data() + m_end, m_window.size() - static_cast<size_t>(m_end));
        if (got == 0) {
            m_ended = true;
            break;
        }
        m_end += static_cast<int>(got);
    }
    return m_end > before;
}

void CMpegFrameSource::Skip(int bytes) {
    if (bytes > 0) m_inStep = false;
    m_pos += bytes;
    m_skipped += bytes;
}

bool CMpegFrameSource::Next(const uint8_t** frame, int* length, MpegHeader* header) {
    for (;;) {
        if (!m_tagChecked) {
            if (m_end - m_pos < kId3HeaderBytes && Refill()) continue;
            m_tagChecked = true;
            // A tag is skipped whole, however long, without looking into it.
            for (int64_t tag = Id3v2TagBytes(m_window.data() + m_pos, m_end - m_pos); tag > 0;) {
                const int here = static_cast<int>(std::min<int64_t>(tag, m_end - m_pos));
                Skip(here);
                tag -= here;
                if (tag > 0 && !Refill()) return false;
            }
        }
        const MpegFrameMatch m = FindMpegFrame(m_window.data() + m_pos, m_end - m_pos, m_shape, m_inStep);
        if (m.status == MpegFrameMatch::Found && m_frames == 0) {
            // The first frame sets the stream's shape: junk in front must not,
            // so two more headers of its shape follow it, as far as the input goes.
            if (!m_ended && m_end - m_pos - m.offset < kFirstLookBytes) {
                Skip(m.offset);
                if (Refill()) continue;
            } else if (!FollowedTwice(m_window.data() + m_pos + m.offset, m_end - m_pos - m.offset, m)) {
                Skip(m.offset + 1);
                continue;
            }
        }
        if (m.status == MpegFrameMatch::Found) {
            Skip(m.offset);
            *frame = m_window.data() + m_pos;
            *length = m.length;
            *header = m.header;
            m_pos += m.length;
            m_inStep = true;
            if (m_frames++ == 0) {
                m_shape.sampleRate = m.header.sampleRate;
                m_shape.channels = m.header.channels;
            }
            return true;
        }
        if (m.status == MpegFrameMatch::None) {
            Skip(m.offset);
            if (!Refill()) return false;
            continue;
        }
        // A frame may start here: more bytes tell. When none come, or the
        // window holds nothing else and still cannot tell, it was no frame:
        // the search goes on behind its first byte.
        Skip(m.offset);
        const bool full = m_pos == 0 && m_end == static_cast<int>(m_window.size());
        if (full || !Refill()) {
            if (m_end - m_pos <= 0) return false;
            Skip(1);
        }
    }
}
