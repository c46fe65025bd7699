#pragma once
// The synthesis matrixing of several subband blocks at once, one block in each
// vector lane: the same halving steps as CSubbandDct's portable path, so each
// block comes out with the same bits, at a fraction of the operations. The
// blocks are read from rows of subband samples (value k of block b at
// rows[k * stride + b]), so that a lane vector is one load.
#include "codecs/SubbandDct.h"
#include "codecs/simd/VectorPath.h"

class CMp2LaneDct {
public:
    CMp2LaneDct();
    // The 32-point DCT of blocks first .. first + 3 into out[0..3].
    void Run4(const float* rows, int stride, int first, float (*out)[32]) const;
    // The same for blocks first .. first + 7 into out[0..7], eight lanes wide
    // where the processor has AVX2 (else four and four).
    void Run8(const float* rows, int stride, int first, float (*out)[32]) const;
    bool Wide() const { return m_wide; }

private:
    bool m_wide = false;
    CSubbandDct m_portable;  // where the build has no SSE2
};
