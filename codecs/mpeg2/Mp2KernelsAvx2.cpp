/*
 * AVX2 versions of three Layer II kernels, gathered into the kAvx2 table: the window
 * multiply-accumulate and the matrixing of the analysis filter bank, and the float-to-16-bit PCM
 * conversion that also interleaves two channels. They exist only in x86 builds.
 */
#include "codecs/mpeg2/Mp2Kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "codecs/simd/KernelSet.h"

namespace {

VELMORA_AVX2 void AnalysisWindow(const float* c, const float* h, float* y) {
    // Eight accumulators of eight floats cover the 64 outputs: y[i] is the sum over j = 0..7 of
    // c[64j + i] * h[64j + i].
    __m256 acc[8];
    for (__m256& a : acc) a = _mm256_setzero_ps();
    for (int j = 0; j < 8; ++j)
#pragma GCC unroll 16
        for (int q = 0; q < 8; ++q)
            acc[q] = _mm256_add_ps(acc[q],
                                   _mm256_mul_ps(_mm256_loadu_ps(c + 64 * j + 8 * q), _mm256_loadu_ps(h + 64 * j + 8 * q)));
    for (int q = 0; q < 8; ++q) _mm256_storeu_ps(y + 8 * q, acc[q]);
}

VELMORA_AVX2 void AnalysisMatrix(const float* a, const float* m, float* out) {
    __m256 even[2], odd[2];
    for (int q = 0; q < 2; ++q) even[q] = odd[q] = _mm256_setzero_ps();
#pragma GCC unroll 16
    // Even and odd input rows are summed apart, each over 16 columns of m, so that 16 columns can
    // serve all 32 outputs.
    for (int n = 0; n < 32; n += 2) {
        const __m256 x = _mm256_set1_ps(a[n]), y = _mm256_set1_ps(a[n + 1]);
        for (int q = 0; q < 2; ++q) {
            even[q] = _mm256_add_ps(even[q], _mm256_mul_ps(x, _mm256_loadu_ps(m + 16 * n + 8 * q)));
            odd[q] = _mm256_add_ps(odd[q], _mm256_mul_ps(y, _mm256_loadu_ps(m + 16 * (n + 1) + 8 * q)));
        }
    }
    // out[0..15] is even + odd; out[31 - k] is even[k] - odd[k]. For q = 0, lanes 0..7 of the
    // difference land reversed in out[31..24].
    const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int q = 0; q < 2; ++q) {
        _mm256_storeu_ps(out + 8 * q, _mm256_add_ps(even[q], odd[q]));
        _mm256_storeu_ps(out + 24 - 8 * q, _mm256_permutevar8x32_ps(_mm256_sub_ps(even[q], odd[q]), reverse));
    }
}

// Mp2RoundClip16 eight at a time: the rounding instruction takes ties to even
// from its own operand, not from the processor's rounding mode.
VELMORA_AVX2 inline __m256i Round(const float* p) {
    __m256 x = _mm256_loadu_ps(p);
    // The ordered compare is all ones except for NaN, so the mask turns a NaN into 0 before the
    // clamp.
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));  // NaN -> 0
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_cvttps_epi32(_mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Packing works within 128-bit lanes; the permute puts each channel's 16
// samples back in order.
VELMORA_AVX2 void Pcm16(const float* left, const float* right, int16_t* out, int n) {
    int i = 0;
    if (!right) {
        for (; i + 16 <= n; i += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_permute4x64_epi64(_mm256_packs_epi32(Round(left + i), Round(left + i + 8)), 0xD8));
        for (; i < n; ++i) out[i] = Mp2RoundClip16(left[i]);
        return;
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i l = _mm256_permute4x64_epi64(_mm256_packs_epi32(Round(left + i), Round(left + i + 8)), 0xD8);
        const __m256i r = _mm256_permute4x64_epi64(_mm256_packs_epi32(Round(right + i), Round(right + i + 8)), 0xD8);
        const __m256i lo = _mm256_unpacklo_epi16(l, r);  // samples 0-3 | 8-11
        const __m256i hi = _mm256_unpackhi_epi16(l, r);  // samples 4-7 | 12-15
        // Selector 0x20 joins the low halves (samples 0-7, as eight left/right pairs), and 0x31
        // joins the high halves (samples 8-15).
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    // The last n mod 16 samples go one at a time by the same rounding rule.
    for (; i < n; ++i) {
        out[2 * i] = Mp2RoundClip16(left[i]);
        out[2 * i + 1] = Mp2RoundClip16(right[i]);
    }
}

}  // namespace

namespace mp2kernels {
const SMp2Kernels kAvx2 = {Pcm16, AnalysisWindow, AnalysisMatrix};
}
#endif
