#include "codecs/mp3dec/Mp3Huffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/L3Tables.h"

namespace {

// Bits of a hand-made stream, read back by the decoder under test.
class CBits {
public:
    void Put(uint32_t value, int n) {
        for (int b = n - 1; b >= 0; --b) m_bits.push_back(static_cast<uint8_t>((value >> b) & 1));
    }
    uint32_t Peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | (m_pos + i < m_bits.size() ? m_bits[m_pos + i] : 0u);
        return v;
    }
    void Advance(int n) { m_pos += static_cast<size_t>(n); }
    uint32_t Read(int n) {
        const uint32_t v = Peek(n);
        Advance(n);
        return v;
    }
    size_t Taken() const { return m_pos; }
    size_t Size() const { return m_bits.size(); }

private:
    std::vector<uint8_t> m_bits;
    size_t m_pos = 0;
};

// One pair as the code list says, a bit at a time: the code whose bits match,
// else value 0 where no longer code can follow the bits read.
struct SReference {
    int x = 0;
    int y = 0;
    int bits = 0;
};

SReference ReferencePair(const CBits& stream, int table) {
    const auto& info = l3tables::kHuffInfo[table];
    SReference ref;
    CBits r = stream;
    const size_t at = r.Taken();
    for (int len = 1; len <= 19; ++len) {
        const uint32_t bits = r.Peek(len);
        bool prefix = false;
        for (int i = 0; i < info.count; ++i) {
            const auto& c = l3tables::kHuffPairs[info.first + i];
            if (c.len == len && c.bits == bits) {
                r.Advance(len);
                int x = c.x, y = c.y;
                if (info.linbits && x == 15) x += static_cast<int>(r.Read(info.linbits));
                if (x && r.Read(1)) x = -x;
                if (info.linbits && y == 15) y += static_cast<int>(r.Read(info.linbits));
                if (y && r.Read(1)) y = -y;
                ref.x = x;
                ref.y = y;
                ref.bits = static_cast<int>(r.Taken() - at);
                return ref;
            }
            if (c.len > len && (c.bits >> (c.len - len)) == bits) prefix = true;
        }
        if (!prefix) {
            ref.bits = len;
            return ref;
        }
    }
    return ref;
}

// Every code of every code table, with every escape value's extremes and
// random signs, decodes to its pair and takes its own bits and no more: the
// whole-entry look-ups (short codes) and the tree walks (long codes, escapes)
// agree with the code lists.
TEST(Mp3HuffmanTest, EveryPairCodeWithEscapesAndSigns) {
    const CMp3Huffman& huffman = CMp3Huffman::Get();
    const uint32_t seed = 44;
    std::mt19937 rng(seed);
    for (int table = 0; table < 32; ++table) {
        const auto& info = l3tables::kHuffInfo[table];
        ASSERT_EQ(huffman.HasCodes(table), info.codeTable >= 0) << "table " << table;
        if (info.codeTable < 0) continue;
        for (int i = 0; i < info.count; ++i) {
            const auto& c = l3tables::kHuffPairs[info.first + i];
            for (int variant = 0; variant < 4; ++variant) {
                CBits s;
                s.Put(c.bits, c.len);
                int x = c.x, y = c.y;
                const uint32_t escMax = info.linbits ? (1u << info.linbits) - 1 : 0;
                auto escape = [&](int* v) {
                    if (!info.linbits || *v != 15) return;
                    const uint32_t e = variant == 0 ? 0 : variant == 1 ? escMax : static_cast<uint32_t>(rng()) & escMax;
                    s.Put(e, info.linbits);
                    *v += static_cast<int>(e);
                };
                escape(&x);
                if (x) {
                    const uint32_t neg = rng() & 1;
                    s.Put(neg, 1);
                    if (neg) x = -x;
                }
                escape(&y);
                if (y) {
                    const uint32_t neg = rng() & 1;
                    s.Put(neg, 1);
                    if (neg) y = -y;
                }
                const size_t used = s.Size();
                s.Put(static_cast<uint32_t>(rng()), 32);  // what follows must stay unread
                int32_t out[2] = {99, 99};
                huffman.DecodePair(s, table, out);
                ASSERT_EQ(out[0], x) << "seed " << seed << " table " << table << " code " << i << " variant " << variant;
                ASSERT_EQ(out[1], y) << "seed " << seed << " table " << table << " code " << i << " variant " << variant;
                ASSERT_EQ(s.Taken(), used) << "seed " << seed << " table " << table << " code " << i;
            }
        }
    }
}

// Random bits, damaged data included: each table's decoding of a run of pairs
// takes the values and bits of the bit-at-a-time reference, also where the
// bits start a code the table does not have.
TEST(Mp3HuffmanTest, RandomBitsAsTheCodeListReadsThem) {
    const CMp3Huffman& huffman = CMp3Huffman::Get();
    const uint32_t seed = 1152;
    std::mt19937 rng(seed);
    for (int table = 1; table < 32; ++table) {
        if (!huffman.HasCodes(table)) continue;
        CBits s;
        for (int w = 0; w < 400; ++w) s.Put(static_cast<uint32_t>(rng()), 32);
        for (int pair = 0; pair < 300; ++pair) {
            const size_t at = s.Taken();
            const SReference ref = ReferencePair(s, table);
            int32_t out[2] = {99, 99};
            huffman.DecodePair(s, table, out);
            ASSERT_EQ(out[0], ref.x) << "seed " << seed << " table " << table << " pair " << pair;
            ASSERT_EQ(out[1], ref.y) << "seed " << seed << " table " << table << " pair " << pair;
            ASSERT_EQ(static_cast<int>(s.Taken() - at), ref.bits) << "seed " << seed << " table " << table << " pair " << pair;
        }
    }
}

// Both count1 tables: every quadruple with every sign pattern.
TEST(Mp3HuffmanTest, EveryQuadrupleWithEverySign) {
    const CMp3Huffman& huffman = CMp3Huffman::Get();
    for (int table = 0; table < 2; ++table) {
        for (const auto& c : l3tables::kCount1[table]) {
            int ones = 0;
            for (int k = 0; k < 4; ++k) ones += (c.value >> k) & 1;
            for (uint32_t signs = 0; signs < (1u << ones); ++signs) {
                CBits s;
                s.Put(c.bits, c.len);
                s.Put(signs, ones);
                const size_t used = s.Size();
                s.Put(0xFFFFFFFFu, 32);
                int expect[4];
                int taken = 0;
                for (int k = 0; k < 4; ++k) {
                    expect[k] = (c.value >> (3 - k)) & 1;
                    if (expect[k] && ((signs >> (ones - 1 - taken++)) & 1)) expect[k] = -1;
                }
                int32_t out[4] = {9, 9, 9, 9};
                huffman.DecodeQuad(s, table, out);
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(out[k], expect[k]) << "table " << table << " value " << int{c.value} << " signs " << signs;
                ASSERT_EQ(s.Taken(), used) << "table " << table << " value " << int{c.value};
            }
        }
    }
}

}  // namespace
