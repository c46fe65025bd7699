/*
 * AVX2 versions of the Layer III kernels, gathered into kAvx2, working eight outputs to a vector.
 * Each output's terms are added in the scalar set's order and each product is rounded before its
 * add, so every result has the scalar bits. dct32 and alias come from the SSE2 set, and long36 is
 * the shared plain C++. Requantize hands any tail of fewer than eight lines to the scalar kernel.
 */
#include "codecs/mp3dec/Mp3Kernels.h"

#if defined(__SSE2__)
#include <immintrin.h>

// Compiled for AVX2 function by function, so the rest of the build stays
// portable; only called after the processor has reported AVX2. FMA stays off:
// a fused multiply-add rounds once where the other paths round twice.
#define VELMORA_AVX2 __attribute__((target("avx2")))

namespace {

// Multiply, then add, with two roundings, matching the scalar acc += v * w.
VELMORA_AVX2 inline __m256 Term(__m256 acc, const float* x, const float* y) {
    return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(y)));
}

// Named accumulators rather than an array, so that they stay in registers.
VELMORA_AVX2 void Window(const float* v, const float* w, float* pcm) {
    __m256 a0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_setzero_ps();
    __m256 a2 = _mm256_setzero_ps();
    __m256 a3 = _mm256_setzero_ps();
    // Lane j of a0..a3 is output 8q + j. Each i adds v[128i + j] w[64i + j] before v[128i + 96 +
    // j] w[64i + 32 + j], the scalar order.
    for (int i = 0; i < 8; ++i) {
        const float* v0 = v + 128 * i;
        const float* w0 = w + 64 * i;
        a0 = Term(a0, v0, w0);
        a1 = Term(a1, v0 + 8, w0 + 8);
        a2 = Term(a2, v0 + 16, w0 + 16);
        a3 = Term(a3, v0 + 24, w0 + 24);
        a0 = Term(a0, v0 + 96, w0 + 32);
        a1 = Term(a1, v0 + 104, w0 + 40);
        a2 = Term(a2, v0 + 112, w0 + 48);
        a3 = Term(a3, v0 + 120, w0 + 56);
    }
    _mm256_storeu_ps(pcm, a0);
    _mm256_storeu_ps(pcm + 8, a1);
    _mm256_storeu_ps(pcm + 16, a2);
    _mm256_storeu_ps(pcm + 24, a3);
}

VELMORA_AVX2 inline __m256 TermBy(__m256 acc, const float* x, __m256 y) {
    return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(x), y));
}

// Both channels' 32 sums in eight chains; the window's taps are loaded once for both.
VELMORA_AVX2 void Window2(const float* v0, const float* v1, const float* w, float* pcm0, float* pcm1) {
    __m256 a0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_setzero_ps();
    __m256 a2 = _mm256_setzero_ps();
    __m256 a3 = _mm256_setzero_ps();
    __m256 b0 = _mm256_setzero_ps();
    __m256 b1 = _mm256_setzero_ps();
    __m256 b2 = _mm256_setzero_ps();
    __m256 b3 = _mm256_setzero_ps();
    for (int i = 0; i < 8; ++i) {
        const float* x0 = v0 + 128 * i;
        const float* x1 = v1 + 128 * i;
        const float* w0 = w + 64 * i;
        // The four tap vectors serve both channels. Within each output k = 0 still comes before k
        // = 1, so each channel matches Window.
        for (int k = 0; k < 2; ++k) {  // taps U[64i + j], then U[64i + 32 + j]
            const int vo = 96 * k;
            const int wo = 32 * k;
            const __m256 t0 = _mm256_loadu_ps(w0 + wo);
            const __m256 t1 = _mm256_loadu_ps(w0 + wo + 8);
            const __m256 t2 = _mm256_loadu_ps(w0 + wo + 16);
            const __m256 t3 = _mm256_loadu_ps(w0 + wo + 24);
            a0 = TermBy(a0, x0 + vo, t0);
            b0 = TermBy(b0, x1 + vo, t0);
            a1 = TermBy(a1, x0 + vo + 8, t1);
            b1 = TermBy(b1, x1 + vo + 8, t1);
            a2 = TermBy(a2, x0 + vo + 16, t2);
            b2 = TermBy(b2, x1 + vo + 16, t2);
            a3 = TermBy(a3, x0 + vo + 24, t3);
            b3 = TermBy(b3, x1 + vo + 24, t3);
        }
    }
    _mm256_storeu_ps(pcm0, a0);
    _mm256_storeu_ps(pcm0 + 8, a1);
    _mm256_storeu_ps(pcm0 + 16, a2);
    _mm256_storeu_ps(pcm0 + 24, a3);
    _mm256_storeu_ps(pcm1, b0);
    _mm256_storeu_ps(pcm1 + 8, b1);
    _mm256_storeu_ps(pcm1 + 16, b2);
    _mm256_storeu_ps(pcm1 + 24, b3);
}

// -p[7], -p[6], .., -p[0].
VELMORA_AVX2 inline __m256 NegatedReverse(const float* p) {
    // set_epi32 lists lanes high to low, so lane j reads p[7 - j]; xor with -0.0 flips only the
    // sign bit, the same bits as negation.
    return _mm256_xor_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(p), _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                         _mm256_set1_ps(-0.0f));
}

// Block's values from eight-wide reversals and sign flips, each vector stored
// to both copies.
VELMORA_AVX2 void WideBlock(const float* x, float* v) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 out[8];
    out[0] = _mm256_loadu_ps(x + 16);
    out[1] = _mm256_loadu_ps(x + 24);
    // v[16] = 0, then -x[31] .. -x[25].
    const __m256 top = _mm256_xor_ps(
        _mm256_permutevar8x32_ps(_mm256_loadu_ps(x + 24), _mm256_set_epi32(1, 2, 3, 4, 5, 6, 7, 0)), sign);
    // Lane 0 of top would be -x[24]; the blend puts v[16]'s zero there, leaving -x[31] .. -x[25]
    // in lanes 1..7.
    out[2] = _mm256_blend_ps(top, _mm256_setzero_ps(), 1);
    // v[24..47] are -x[24] down to -x[1], eight at a time: lane j of NegatedReverse(x + 17) is
    // -x[24 - j].
    out[3] = NegatedReverse(x + 17);
    out[4] = NegatedReverse(x + 9);
    out[5] = NegatedReverse(x + 1);
    out[6] = _mm256_xor_ps(_mm256_loadu_ps(x), sign);
    out[7] = _mm256_xor_ps(_mm256_loadu_ps(x + 8), sign);
    for (int q = 0; q < 8; ++q) {
        _mm256_storeu_ps(v + 8 * q, out[q]);
        _mm256_storeu_ps(v + 1024 + 8 * q, out[q]);
    }
}

VELMORA_AVX2 void ImdctSums(const float* in, const float* cos, float* s) {
    __m256 a0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_setzero_ps();
    __m128 a2 = _mm_setzero_ps();
    // s[0..19] runs in chains of 8, 8 and 4, and the 20-float row stride keeps all three loads
    // inside a row of cos. k runs in the scalar order.
    for (int k = 0; k < 18; ++k) {
        const float* c = cos + 20 * k;
        const __m256 x = _mm256_set1_ps(in[k]);
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(x, _mm256_loadu_ps(c)));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(x, _mm256_loadu_ps(c + 8)));
        // The low half of the broadcast holds in[k] four times.
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm256_castps256_ps128(x), _mm_loadu_ps(c + 16)));
    }
    _mm256_storeu_ps(s, a0);
    _mm256_storeu_ps(s + 8, a1);
    _mm_storeu_ps(s + 16, a2);
}

// Two subbands' sums in six chains, each row of the cosines loaded once for both.
VELMORA_AVX2 void ImdctSums2(const float* in0, const float* in1, const float* cos, float* s0, float* s1) {
    __m256 a0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_setzero_ps();
    __m128 a2 = _mm_setzero_ps();
    __m256 b0 = _mm256_setzero_ps();
    __m256 b1 = _mm256_setzero_ps();
    __m128 b2 = _mm_setzero_ps();
    for (int k = 0; k < 18; ++k) {
        const float* c = cos + 20 * k;
        const __m256 c0 = _mm256_loadu_ps(c);
        const __m256 c1 = _mm256_loadu_ps(c + 8);
        const __m128 c2 = _mm_loadu_ps(c + 16);
        const __m256 x = _mm256_set1_ps(in0[k]);
        const __m256 y = _mm256_set1_ps(in1[k]);
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(x, c0));
        b0 = _mm256_add_ps(b0, _mm256_mul_ps(y, c0));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(x, c1));
        b1 = _mm256_add_ps(b1, _mm256_mul_ps(y, c1));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm256_castps256_ps128(x), c2));
        b2 = _mm_add_ps(b2, _mm_mul_ps(_mm256_castps256_ps128(y), c2));
    }
    _mm256_storeu_ps(s0, a0);
    _mm256_storeu_ps(s0 + 8, a1);
    _mm_storeu_ps(s0 + 16, a2);
    _mm256_storeu_ps(s1, b0);
    _mm256_storeu_ps(s1 + 8, b1);
    _mm_storeu_ps(s1 + 16, b2);
}

VELMORA_AVX2 inline __m256i Round(const float* p) {
    // Clamping first keeps the conversion in range. Since both bounds are whole numbers, it gives
    // what rounding then clamping gives, e.g. 32767.6 becomes 32767 either way. The conversion
    // rounds in the current mode, half to even by default, as nearbyint does.
    const __m256 v =
        _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(p), _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_cvtps_epi32(v);
}

// Packing works within 128-bit lanes; the permute puts the eight 16-bit
// samples of each channel back in order.
VELMORA_AVX2 void Pcm16(const float* left, const float* right, uint8_t* out) {
    auto* o = reinterpret_cast<__m256i*>(out);
    for (int j = 0; j < 32; j += 16) {
        // packs_epi32 works per 128-bit lane, leaving samples in the order 0-3, 8-11, 4-7, 12-15;
        // 0xD8 picks 64-bit quarters 0, 2, 1, 3 to restore 0-15.
        const __m256i l = _mm256_permute4x64_epi64(_mm256_packs_epi32(Round(left + j), Round(left + j + 8)), 0xD8);
        if (!right) {
            // Mono: the 16 samples go out as 32 bytes, little-endian on x86.
            _mm256_storeu_si256(o++, l);
            continue;
        }
        const __m256i r = _mm256_permute4x64_epi64(_mm256_packs_epi32(Round(right + j), Round(right + j + 8)), 0xD8);
        const __m256i lo = _mm256_unpacklo_epi16(l, r);  // samples 0-3 | 8-11
        const __m256i hi = _mm256_unpackhi_epi16(l, r);  // samples 4-7 | 12-15
        // 0x20 joins the low lanes (samples 0-7 as left, right pairs) and 0x31 the high lanes
        // (8-15), giving 64 bytes per 16 stereo samples.
        _mm256_storeu_si256(o++, _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(o++, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

// Eight lines at a time, their powers fetched with one gather; the sign of
// each value goes onto its product as in the scalar set.
VELMORA_AVX2 void Requantize(const int32_t* val, int n, float gain, const float* pow43, int pow43Max, float* xr) {
    const __m256 g = _mm256_set1_ps(gain);
    const __m256i limit = _mm256_set1_epi32(pow43Max);
    const __m256i signBit = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(val + i));
        // The magnitude is held to pow43Max so the gather index stays at most pow43Max; scale 4
        // makes a an index of floats.
        const __m256i a = _mm256_min_epi32(_mm256_abs_epi32(v), limit);
        const __m256 p = _mm256_i32gather_ps(pow43, a, 4);
        // The sign bit of v, taken straight from the integer, goes onto the product by xor, as in
        // the scalar set.
        const __m256 q = _mm256_xor_ps(_mm256_mul_ps(p, g), _mm256_castsi256_ps(_mm256_and_si256(v, signBit)));
        _mm256_storeu_ps(xr + i, q);
    }
    // The last n mod 8 lines, e.g. 5 of 21, go through the scalar kernel; for n < 8 it does all of
    // them.
    if (i < n) mp3kernels::kScalar.requantize(val + i, n - i, gain, pow43, pow43Max, xr + i);
}

}  // namespace

namespace mp3kernels {
// Initialisers in SMp3Kernels' field order: window, window2, imdctSums, imdctSums2, pcm16, dct32,
// block, long36, alias, requantize.
const SMp3Kernels kAvx2 = {Window, Window2, ImdctSums, ImdctSums2, Pcm16, Sse2Dct32, WideBlock, Long36, Sse2Alias, Requantize};
}
#endif
