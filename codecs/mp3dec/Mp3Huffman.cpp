#include "codecs/mp3dec/Mp3Huffman.h"

#include "common/L3Tables.h"

namespace {

// The reader a fast entry is worked out with: kFastBits bits of a look-up
// index, zeros after them, and a count of the bits taken.
class CIndexBits {
public:
    explicit CIndexBits(uint32_t index) : m_bits(static_cast<uint64_t>(index) << (64 - CMp3Huffman::kFastBits)) {}
    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_bits >> (64 - n)); }
    void Advance(int n) {
        m_bits <<= n;
        m_taken += n;
    }
    uint32_t Read(int n) {
        const uint32_t v = Peek(n);
        Advance(n);
        return v;
    }
    int Taken() const { return m_taken; }

private:
    uint64_t m_bits;
    int m_taken = 0;
};

}  // namespace

const CMp3Huffman& CMp3Huffman::Get() {
    static const CMp3Huffman tables;
    return tables;
}

int CMp3Huffman::NewNode() {
    m_node[m_used][0] = m_node[m_used][1] = 0;
    return m_used++;
}

void CMp3Huffman::Add(int root, uint32_t bits, int len, int value) {
    int n = root;
    for (int b = len - 1; b >= 0; --b) {
        const int bit = static_cast<int>((bits >> b) & 1);
        if (b == 0) {
            m_node[n][bit] = static_cast<int16_t>(-(value + 1));
        } else {
            if (m_node[n][bit] <= 0) m_node[n][bit] = static_cast<int16_t>(NewNode());
            n = m_node[n][bit];
        }
    }
}

// Walks kBits bits from node n: a leaf reached on the way, or the node where
// they end. A missing branch is a leaf of value 0, as one bit at a time.
// Entry: the bits taken below bit kShift, the leaf value or the next node from
// there, kLeaf set for a leaf.
template <int kBits, int kShift>
uint16_t CMp3Huffman::WalkBits(int n, uint32_t bits) const {
    for (int b = 1; b <= kBits; ++b) {
        const int next = m_node[n][(bits >> (kBits - b)) & 1];
        if (next <= 0) return static_cast<uint16_t>(kLeaf | (next < 0 ? -next - 1 : 0) << kShift | b);
        n = next;
    }
    return static_cast<uint16_t>(n << kShift | kBits);
}

// A pair's entry when its code, escapes and signs end within the index; else
// its code's entry when the code alone does.
uint32_t CMp3Huffman::FastPairEntry(int table, uint32_t bits) const {
    CIndexBits r(bits);
    const int leaf = Walk(r, m_firstOf[table]);
    if (r.Taken() > kFastBits) return 0;
    const uint32_t codeOnly = static_cast<uint32_t>(r.Taken()) | kCode | static_cast<uint32_t>(leaf) << 8;
    const int x = leaf >> 4;
    const int y = leaf & 15;
    if (m_linbits[table] && (x == 15 || y == 15)) return codeOnly;
    const bool negX = x && r.Read(1);
    const bool negY = y && r.Read(1);
    if (r.Taken() > kFastBits) return codeOnly;
    const uint32_t sx = static_cast<uint8_t>(static_cast<int8_t>(negX ? -x : x));
    const uint32_t sy = static_cast<uint8_t>(static_cast<int8_t>(negY ? -y : y));
    return static_cast<uint32_t>(r.Taken()) | kFast | sx << 8 | sy << 16;
}

uint32_t CMp3Huffman::FastQuadEntry(int table, uint32_t bits) const {
    CIndexBits r(bits);
    const int q = Walk(r, m_count1First[table]);
    uint32_t e = 0;
    for (int k = 0; k < 4; ++k) {
        int v = (q >> (3 - k)) & 1;
        if (v && r.Read(1)) v = -v;
        e |= static_cast<uint32_t>(v + 1) << (8 + 2 * k);
    }
    return e | static_cast<uint32_t>(r.Taken()) | kFast;
}

CMp3Huffman::CMp3Huffman() {
    for (int& r : m_root) r = -1;
    for (int t = 0; t < 32; ++t) {
        const auto& info = l3tables::kHuffInfo[t];
        m_linbits[t] = info.linbits;
        m_firstOf[t] = 0;
        m_fastOf[t] = 0;
        if (info.codeTable < 0) continue;
        if (info.codeTable != t) {
            m_root[t] = m_root[info.codeTable];
            continue;
        }
        m_root[t] = NewNode();
        for (int i = 0; i < info.count; ++i) {
            const auto& c = l3tables::kHuffPairs[info.first + i];
            Add(m_root[t], c.bits, c.len, c.x << 4 | c.y);
        }
    }
    int count1Root[2];
    for (int t = 0; t < 2; ++t) {
        count1Root[t] = NewNode();
        for (const auto& c : l3tables::kCount1[t]) Add(count1Root[t], c.bits, c.len, c.value);
    }
    for (int n = 0; n < m_used; ++n)
        for (uint32_t bits = 0; bits < (1u << kStepBits); ++bits) m_step[n][bits] = WalkBits<kStepBits, 3>(n, bits);
    int roots = 0;
    auto first = [&](int n) {
        for (uint32_t bits = 0; bits < (1u << kFirstBits); ++bits) m_firstStep[roots][bits] = WalkBits<kFirstBits, 4>(n, bits);
        return roots++;
    };
    for (int t = 0; t < 32; ++t)
        if (l3tables::kHuffInfo[t].codeTable == t) m_firstOf[t] = first(m_root[t]);
    for (int t = 0; t < 32; ++t)
        if (m_root[t] >= 0) m_firstOf[t] = m_firstOf[l3tables::kHuffInfo[t].codeTable];
    for (int t = 0; t < 2; ++t) m_count1First[t] = first(count1Root[t]);

    // Tables that share codes share a fast row while they agree on escapes.
    int rows = 0;
    for (int t = 0; t < 32; ++t) {
        if (m_root[t] < 0) continue;
        int row = -1;
        for (int u = 0; u < t && row < 0; ++u)
            if (m_root[u] == m_root[t] && (m_linbits[u] > 0) == (m_linbits[t] > 0)) row = m_fastOf[u];
        if (row < 0) {
            row = rows++;
            for (uint32_t bits = 0; bits < (1u << kFastBits); ++bits) m_fastPair[row][bits] = FastPairEntry(t, bits);
        }
        m_fastOf[t] = row;
    }
    for (int t = 0; t < 2; ++t)
        for (uint32_t bits = 0; bits < (1u << kFastBits); ++bits) m_fastQuad[t][bits] = FastQuadEntry(t, bits);
    for (uint32_t row = 0; row < 256; ++row)
        for (int k = 0; k < 4; ++k) m_quadValues[row][k] = static_cast<int32_t>((row >> (2 * k)) & 3) - 1;
}
