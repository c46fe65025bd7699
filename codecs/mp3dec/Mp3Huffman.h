// The Huffman codes of the Layer III spectrum: big-value pairs with their
// escapes and signs, and count1 quadruples. A pair or quadruple whose code and
// sign bits fit in kFastBits comes out of one table look-up; a pair whose code
// alone fits takes its code from that look-up and reads the rest; any other
// goes down the code tree a few bits at a time. Either way exactly the bits of a
// walk of one bit at a time are taken, and a code the tree lacks ends where
// its branch is missing, with the value 0. Tables are built once and shared.
#pragma once

#include <cstdint>
#include <cstring>

class CMp3Huffman {
public:
    static const CMp3Huffman& Get();

    // Code table index (0 .. 31) to the value behind DecodePair; false for the
    // tables without codes, whose pairs are all (0, 0) and take no bits.
    bool HasCodes(int table) const { return m_root[table] >= 0; }

    // Reader: Peek(n) the next n bits (1 .. 32) without taking them,
    // Advance(n) takes them, Read(n) both.
    template <class Reader>
    [[gnu::always_inline]] void DecodePair(Reader& r, int table, int32_t* out) const {
        const uint32_t e = m_fastPair[m_fastOf[table]][r.Peek(kFastBits)];
        if (e & kFast) {
            r.Advance(static_cast<int>(e & kLengthMask));
            out[0] = static_cast<int8_t>(e >> 8);
            out[1] = static_cast<int8_t>(e >> 16);
            return;
        }
        // The code from the same look-up where it ends within it, else from the tree.
        int leaf;
        if (e & kCode) {
            r.Advance(static_cast<int>(e & kLengthMask));
            leaf = static_cast<int>(e >> 8);
        } else {
            leaf = Walk(r, m_firstOf[table]);
        }
        const int linbits = m_linbits[table];
        int x = leaf >> 4;
        int y = leaf & 15;
        if (linbits && x == 15) x += static_cast<int>(r.Read(linbits));
        if (x && r.Read(1)) x = -x;
        if (linbits && y == 15) y += static_cast<int>(r.Read(linbits));
        if (y && r.Read(1)) y = -y;
        out[0] = x;
        out[1] = y;
    }

    // count1 table 0 (A) or 1 (B): a code and its signs are at most 10 bits,
    // always inside one look-up.
    template <class Reader>
    [[gnu::always_inline]] void DecodeQuad(Reader& r, int table, int32_t* out) const {
        const uint32_t e = m_fastQuad[table][r.Peek(kFastBits)];
        r.Advance(static_cast<int>(e & kLengthMask));
        std::memcpy(out, m_quadValues[e >> 8], sizeof m_quadValues[0]);
    }

    static constexpr int kFastBits = 10;

private:
    CMp3Huffman();

    // One code from the root behind firstIndex: kFirstBits bits first, which
    // end most codes, then kStepBits at a time.
    template <class Reader>
    int Walk(Reader& r, int firstIndex) const {
        const uint16_t f = m_firstStep[firstIndex][r.Peek(kFirstBits)];
        r.Advance(f & 15);
        if (f & kLeaf) return (f & ~kLeaf) >> 4;
        int n = f >> 4;
        for (;;) {
            const uint16_t e = m_step[n][r.Peek(kStepBits)];
            r.Advance(e & 7);
            if (e & kLeaf) return (e & ~kLeaf) >> 3;
            n = e >> 3;
        }
    }

    int NewNode();
    void Add(int root, uint32_t bits, int len, int value);
    template <int kBits, int kShift>
    uint16_t WalkBits(int n, uint32_t bits) const;
    uint32_t FastPairEntry(int table, uint32_t bits) const;
    uint32_t FastQuadEntry(int table, uint32_t bits) const;

    static constexpr int kMaxNodes = 1600;
    static constexpr int kStepBits = 4;
    static constexpr int kFirstBits = 8;
    static constexpr int kRoots = 34;  // the code tables with codes of their own, then count1 A and B
    static constexpr uint16_t kLeaf = 0x8000;
    // Fast entries: bits taken in bits 0-4, bit 5 set when the entry is whole;
    // pairs: x and y as signed bytes from bit 8 and bit 16; quadruples: each
    // value plus one (0, 1, 2) in two bits from bit 8, the first lowest, which
    // name the row of m_quadValues. A pair whose escapes or signs run past the
    // index but whose code does not has bit 6 set instead of bit 5: the code's
    // bits in bits 0-4 and its leaf (x in the high four bits, y in the low) from bit 8.
    static constexpr uint32_t kLengthMask = 31;
    static constexpr uint32_t kFast = 32;
    static constexpr uint32_t kCode = 64;

    // The code trees: a child >= 0 is a node index, < 0 a leaf holding -(value + 1).
    int16_t m_node[kMaxNodes][2];
    int m_used = 0;
    int m_root[32];     // by code table; -1 when the table has no codes
    int m_firstOf[32];  // by code table, meaningful where the root is: its first-step row
    int m_count1First[2];
    int m_linbits[32];
    int m_fastOf[32];   // by code table: its row of m_fastPair
    // m_step: walks of kStepBits from a node, bits taken in bits 0-2; m_firstStep:
    // kFirstBits from a root, bits taken in bits 0-3. The leaf value or next node above.
    uint16_t m_step[kMaxNodes][1 << kStepBits];
    uint16_t m_firstStep[kRoots][1 << kFirstBits];
    // A row per code table with codes of its own and escapes or none.
    uint32_t m_fastPair[32][1 << kFastBits];
    uint32_t m_fastQuad[2][1 << kFastBits];
    int32_t m_quadValues[256][4];
};
