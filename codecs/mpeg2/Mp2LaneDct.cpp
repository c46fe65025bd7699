/*
 * Runs the 32-point DCT on four or eight blocks at once. Each vector holds one value from every
 * block, loaded from a row of rows. The result is turned so that each block's 32 outputs fill one
 * row of out. Run8 takes AVX2 when construction found it; otherwise it makes two Run4 calls. Run4
 * uses SSE2 lanes where the build has SSE2, and otherwise the portable DCT one block at a time.
 */
#include "codecs/mpeg2/Mp2LaneDct.h"

#include "codecs/simd/LaneDct.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "codecs/simd/KernelSet.h"
#endif

// The processor check runs once here; Run8 only reads the flag.
CMp2LaneDct::CMp2LaneDct() : m_wide(VectorPathSupported(EVectorPath::Avx2)) {}

#if defined(__SSE2__)
void CMp2LaneDct::Run4(const float* rows, int stride, int first, float (*out)[32]) const {
    __m128 x[32];
    // x[k] holds value k of blocks first .. first + 3.
    for (int k = 0; k < 32; ++k) x[k] = _mm_loadu_ps(rows + k * stride + first);
    lanedct::Halve<lanedct::Sse2Lanes, 32>(x, lanedct::DctFactors().f);
    for (int q = 0; q < 32; q += 4) {
        __m128 r0 = x[q], r1 = x[q + 1], r2 = x[q + 2], r3 = x[q + 3];
        // Before the turn, r0..r3 hold outputs q..q+3 with one block per lane; after it, r_b holds
        // block b's outputs q..q+3.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(out[0] + q, r0);
        _mm_storeu_ps(out[1] + q, r1);
        _mm_storeu_ps(out[2] + q, r2);
        _mm_storeu_ps(out[3] + q, r3);
    }
}
#else
void CMp2LaneDct::Run4(const float* rows, int stride, int first, float (*out)[32]) const {
    for (int l = 0; l < 4; ++l) {
        // Each block is first gathered into its own output row, so the portable transform gets its
        // 32 values next to each other.
        for (int k = 0; k < 32; ++k) out[l][k] = rows[k * stride + first + l];
        m_portable.RunPortable(out[l], 32);
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
namespace {

// lanedct::HalveInto eight lanes wide, written out because its intrinsics need
// a function compiled for AVX2; called only after the processor has reported it.
template <int N>
[[gnu::always_inline]] inline VELMORA_AVX2 void Halve8(const float* factors, const __m256* in, __m256* out,
                                                       int stride) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int h = N / 2;
        // Size N uses factors h - 1 .. 2h - 2. For N = 2 (h = 1), out[0] = in0 + in1 and
        // out[stride] = (in0 - in1) * 0.5 / cos(pi/4), about 0.7071 (in0 - in1).
        const float* f = factors + (h - 1);
        __m256 a[h], b[h], c[h];
#pragma GCC unroll 16
        for (int i = 0; i < h; ++i) {
            const __m256 u = in[i];
            const __m256 v = in[N - 1 - i];
            a[i] = _mm256_add_ps(u, v);
            b[i] = _mm256_mul_ps(_mm256_sub_ps(u, v), _mm256_set1_ps(f[i]));
        }
        // The sums give the even outputs, written at twice the stride; the weighted differences go
        // to scratch c.
        Halve8<h>(factors, a, out, 2 * stride);
        Halve8<h>(factors, b, c, 1);
#pragma GCC unroll 16
        // Odd output 2k + 1 is c[k] + c[k + 1]. The last odd output is c[h - 1] alone.
        for (int k = 0; k < h - 1; ++k) out[(2 * k + 1) * stride] = _mm256_add_ps(c[k], c[k + 1]);
        out[(N - 1) * stride] = c[h - 1];
    }
}

// Each vector holds one value of the eight blocks; eight-by-eight turns put
// each block's values back in a row of out.
VELMORA_AVX2 void Run8Avx2(const float* factors, const float* rows, int stride, int first, float (*out)[32]) {
    __m256 in[32];
    __m256 x[32];
    for (int k = 0; k < 32; ++k) in[k] = _mm256_loadu_ps(rows + k * stride + first);
    // in and x are kept apart; after this, x[k] holds output k of the eight blocks.
    Halve8<32>(factors, in, x, 1);
    for (int q = 0; q < 32; q += 8) {
        const __m256* r = x + q;
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        // Unpack and shuffle make 4x4 turns inside each 128-bit half, so s_i holds outputs q..q+3
        // of block i in its low half and of block i + 4 in its high half. s4..s7 hold outputs
        // q+4..q+7 in the same way.
        const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        // Selector 0x20 joins the low halves (blocks 0-3, eight outputs each); 0x31 joins the high
        // halves (blocks 4-7).
        _mm256_storeu_ps(out[0] + q, _mm256_permute2f128_ps(s0, s4, 0x20));
        _mm256_storeu_ps(out[1] + q, _mm256_permute2f128_ps(s1, s5, 0x20));
        _mm256_storeu_ps(out[2] + q, _mm256_permute2f128_ps(s2, s6, 0x20));
        _mm256_storeu_ps(out[3] + q, _mm256_permute2f128_ps(s3, s7, 0x20));
        _mm256_storeu_ps(out[4] + q, _mm256_permute2f128_ps(s0, s4, 0x31));
        _mm256_storeu_ps(out[5] + q, _mm256_permute2f128_ps(s1, s5, 0x31));
        _mm256_storeu_ps(out[6] + q, _mm256_permute2f128_ps(s2, s6, 0x31));
        _mm256_storeu_ps(out[7] + q, _mm256_permute2f128_ps(s3, s7, 0x31));
    }
}

}  // namespace
#endif

void CMp2LaneDct::Run8(const float* rows, int stride, int first, float (*out)[32]) const {
#if defined(__x86_64__) || defined(__i386__)
    // m_wide is true only when AVX2 was reported, and Run8Avx2 needs AVX2 instructions.
    if (m_wide) {
        Run8Avx2(lanedct::DctFactors().f, rows, stride, first, out);
        return;
    }
#endif
    Run4(rows, stride, first, out);
    // The second call writes blocks first + 4 .. first + 7 into rows 4..7.
    Run4(rows, stride, first + 4, out + 4);
}
