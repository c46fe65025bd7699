/*
 * SSE2 versions of the MP3 decoding kernels, built only when the compiler targets SSE2. Synthesis
 * runs through them in order: Dct32 matrixes all slots of a granule, the window kernels sum each
 * block's taps from the history, and Pcm16 clamps, rounds and interleaves the result into 16-bit
 * bytes. Alias and Requantize work on the frequency lines before synthesis. Requantize hands any
 * tail of fewer than four lines to the scalar table. Everything is collected in the kSse2 table,
 * with Block and Long36 taken from the shared mp3kernels versions.
 */
#include "codecs/mp3dec/Mp3Kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "codecs/simd/LaneDct.h"

namespace {

// Named accumulators rather than an array, so that they stay in registers.
void Window(const float* v, const float* w, float* pcm) {
    // Adds the products of four unaligned floats from each pointer to the accumulator.
    auto term = [](__m128 acc, const float* x, const float* y) {
        return _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(x), _mm_loadu_ps(y)));
    };
    // Two passes of 16 outputs each keep the accumulators within the eight registers of 32-bit x86.
    for (int half = 0; half < 32; half += 16) {
        __m128 a0 = _mm_setzero_ps();
        __m128 a1 = _mm_setzero_ps();
        __m128 a2 = _mm_setzero_ps();
        __m128 a3 = _mm_setzero_ps();
        for (int i = 0; i < 8; ++i) {
            // Tap i reads V at 128i + j and 128i + 96 + j, against weights at 64i + j and 64i + 32
            // + j; for i = 1 and half = 16 that is v + 144 with w + 80, then v + 240 with w + 112.
            const float* v0 = v + 128 * i + half;
            const float* w0 = w + 64 * i + half;
            a0 = term(a0, v0, w0);
            a1 = term(a1, v0 + 4, w0 + 4);
            a2 = term(a2, v0 + 8, w0 + 8);
            a3 = term(a3, v0 + 12, w0 + 12);
            a0 = term(a0, v0 + 96, w0 + 32);
            a1 = term(a1, v0 + 100, w0 + 36);
            a2 = term(a2, v0 + 104, w0 + 40);
            a3 = term(a3, v0 + 108, w0 + 44);
        }
        // Each pass writes its 16 finished outputs at pcm + half, so the two passes fill all 32.
        _mm_storeu_ps(pcm + half, a0);
        _mm_storeu_ps(pcm + half + 4, a1);
        _mm_storeu_ps(pcm + half + 8, a2);
        _mm_storeu_ps(pcm + half + 12, a3);
    }
}

// Four sums of each channel side by side.
void Window2(const float* v0, const float* v1, const float* w, float* pcm0, float* pcm1) {
    auto term = [](__m128 acc, const float* x, const float* y) {
        return _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(x), _mm_loadu_ps(y)));
    };
    // Eight outputs per pass leave room for two accumulators per channel, and each weight load
    // serves both channels.
    for (int part = 0; part < 32; part += 8) {
        __m128 a0 = _mm_setzero_ps();
        __m128 a1 = _mm_setzero_ps();
        __m128 b0 = _mm_setzero_ps();
        __m128 b1 = _mm_setzero_ps();
        for (int i = 0; i < 8; ++i) {
            const float* x0 = v0 + 128 * i + part;
            const float* x1 = v1 + 128 * i + part;
            const float* w0 = w + 64 * i + part;
            a0 = term(a0, x0, w0);
            a1 = term(a1, x0 + 4, w0 + 4);
            // The second channel reuses the same window weights w0, so only its history pointer
            // differs.
            b0 = term(b0, x1, w0);
            b1 = term(b1, x1 + 4, w0 + 4);
            a0 = term(a0, x0 + 96, w0 + 32);
            a1 = term(a1, x0 + 100, w0 + 36);
            b0 = term(b0, x1 + 96, w0 + 32);
            b1 = term(b1, x1 + 100, w0 + 36);
        }
        _mm_storeu_ps(pcm0 + part, a0);
        _mm_storeu_ps(pcm0 + part + 4, a1);
        _mm_storeu_ps(pcm1 + part, b0);
        _mm_storeu_ps(pcm1 + part + 4, b1);
    }
}

// Computes s[m] as the sum over k of in[k] times cos[20k + m], for m from 0 to 19: the cosine rows
// are 20 floats apart, and five vectors of four cover a row.
void ImdctSums(const float* in, const float* cos, float* s) {
    __m128 acc[5];
    for (__m128& a : acc) a = _mm_setzero_ps();
    for (int k = 0; k < 18; ++k) {
        const __m128 x = _mm_set1_ps(in[k]);
        for (int q = 0; q < 5; ++q) acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(x, _mm_loadu_ps(cos + 20 * k + 4 * q)));
    }
    for (int q = 0; q < 5; ++q) _mm_storeu_ps(s + 4 * q, acc[q]);
}

// The two channels are summed independently with the same table.
void ImdctSums2(const float* in0, const float* in1, const float* cos, float* s0, float* s1) {
    ImdctSums(in0, cos, s0);
    ImdctSums(in1, cos, s1);
}

// Clamping first keeps the conversion in range; it then rounds half to even
// under the default rounding mode, as the scalar path does.
inline __m128i Round(const float* p) {
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvtps_epi32(v);
}

// Takes 32 samples per channel and writes 64 bytes for mono or 128 interleaved bytes for stereo.
void Pcm16(const float* left, const float* right, uint8_t* out) {
    auto* o = reinterpret_cast<__m128i*>(out);
    for (int j = 0; j < 32; j += 8) {
        // The saturating pack cannot clip here, because Round has already clamped the values to
        // the 16-bit range.
        const __m128i l = _mm_packs_epi32(Round(left + j), Round(left + j + 4));
        // A null right pointer selects mono output, so only the left samples are stored.
        if (!right) {
            _mm_storeu_si128(o++, l);
            continue;
        }
        const __m128i r = _mm_packs_epi32(Round(right + j), Round(right + j + 4));
        // The low unpack gives l0 r0 l1 r1 l2 r2 l3 r3 and the high unpack the next four pairs,
        // which is stereo order.
        _mm_storeu_si128(o++, _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(o++, _mm_unpackhi_epi16(l, r));
    }
}

inline __m128 Reversed(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3)); }

void Alias(float* xr, int boundaries, const float* cs, const float* ca) {
    const __m128 cs0 = _mm_loadu_ps(cs);
    const __m128 cs1 = _mm_loadu_ps(cs + 4);
    const __m128 ca0 = _mm_loadu_ps(ca);
    const __m128 ca1 = _mm_loadu_ps(ca + 4);
    // Starts at boundary 1, so that p - 8 stays inside the buffer, at xr + 10.
    for (int sb = 1; sb <= boundaries; ++sb) {
        float* p = xr + 18 * sb;
        // a[i] = p[-1 - i]: the four below p reversed, then the four below those.
        const __m128 a0 = Reversed(_mm_loadu_ps(p - 4));
        const __m128 a1 = Reversed(_mm_loadu_ps(p - 8));
        const __m128 b0 = _mm_loadu_ps(p);
        const __m128 b1 = _mm_loadu_ps(p + 4);
        // The new lower lines are a*cs - b*ca, reversed back into memory order. All four loads
        // come before any store, because the stores overwrite lines the other products still read.
        _mm_storeu_ps(p - 4, Reversed(_mm_sub_ps(_mm_mul_ps(a0, cs0), _mm_mul_ps(b0, ca0))));
        _mm_storeu_ps(p - 8, Reversed(_mm_sub_ps(_mm_mul_ps(a1, cs1), _mm_mul_ps(b1, ca1))));
        _mm_storeu_ps(p, _mm_add_ps(_mm_mul_ps(b0, cs0), _mm_mul_ps(a0, ca0)));
        _mm_storeu_ps(p + 4, _mm_add_ps(_mm_mul_ps(b1, cs1), _mm_mul_ps(a1, ca1)));
    }
}

// Magnitudes, limit and sign four lines at a time; the table look-ups stay
// scalar (SSE2 has no gather). The product is the scalar path's.
void Requantize(const int32_t* val, int n, float gain, const float* pow43, int pow43Max, float* xr) {
    const __m128 g = _mm_set1_ps(gain);
    const __m128i limit = _mm_set1_epi32(pow43Max);
    const __m128i signBit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(val + i));
        // s is all ones for a negative value and zero otherwise.
        const __m128i s = _mm_srai_epi32(v, 31);
        // Absolute value as (v ^ s) - s; for v = -5 this gives 4 - (-1) = 5.
        __m128i a = _mm_sub_epi32(_mm_xor_si128(v, s), s);
        const __m128i over = _mm_cmpgt_epi32(a, limit);
        // Selects the limit where a exceeds it, which acts as a minimum, because SSE2 has no
        // 32-bit integer min.
        a = _mm_or_si128(_mm_andnot_si128(over, a), _mm_and_si128(over, limit));
        alignas(16) int32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), a);
        const __m128 p = _mm_setr_ps(pow43[idx[0]], pow43[idx[1]], pow43[idx[2]], pow43[idx[3]]);
        // Puts the sign of the coded value onto the product by XOR with its sign bit.
        const __m128 q = _mm_xor_ps(_mm_mul_ps(p, g), _mm_castsi128_ps(_mm_and_si128(v, signBit)));
        _mm_storeu_ps(xr + i, q);
    }
    // Handles the last 0 to 3 lines; with n = 18, the vector loop does 16 lines and the scalar
    // kernel does 2.
    if (i < n) mp3kernels::kScalar.requantize(val + i, n - i, gain, pow43, pow43Max, xr + i);
}

// Four slots at a time, one per lane; the fifth group's last two lanes run
// past the granule into the next subband's slots and are never read.
void Dct32(const float* time, int subbands, float* x) {
    const float* f = lanedct::DctFactors().f;
    for (int t0 = 0; t0 < 20; t0 += 4) {
        __m128 lanes[32];
#pragma GCC unroll 32
        // Lane k holds subband k's slots t0 to t0 + 3; subbands at or above the count given are
        // zero.
        for (int k = 0; k < 32; ++k) lanes[k] = k < subbands ? _mm_loadu_ps(time + 18 * k + t0) : _mm_setzero_ps();
        lanedct::Halve<lanedct::Sse2Lanes, 32>(lanes, f);
        for (int k = 0; k < 32; k += 4) {
            __m128 r0 = lanes[k];
            __m128 r1 = lanes[k + 1];
            __m128 r2 = lanes[k + 2];
            __m128 r3 = lanes[k + 3];
            // The transpose turns per-subband vectors into per-slot rows, so slot t of subband k
            // ends up at x[32t + k].
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(x + 32 * t0 + k, r0);
            _mm_storeu_ps(x + 32 * (t0 + 1) + k, r1);
            _mm_storeu_ps(x + 32 * (t0 + 2) + k, r2);
            _mm_storeu_ps(x + 32 * (t0 + 3) + k, r3);
        }
    }
}

}  // namespace

namespace mp3kernels {
// The aggregate fills the SMp3Kernels fields in declaration order, so the entries must follow that
// order.
const SMp3Kernels kSse2 = {Window, Window2, ImdctSums, ImdctSums2, Pcm16, Dct32, mp3kernels::Block, mp3kernels::Long36, Alias, Requantize};
// These wrappers expose the anonymous-namespace kernels under names callable from outside this
// file.
void Sse2Dct32(const float* time, int subbands, float* x) { Dct32(time, subbands, x); }
void Sse2Alias(float* xr, int boundaries, const float* cs, const float* ca) { Alias(xr, boundaries, cs, ca); }
void Sse2Requantize(const int32_t* val, int n, float gain, const float* pow43, int pow43Max, float* xr) {
    Requantize(val, n, gain, pow43, pow43Max, xr);
}
}
#endif
