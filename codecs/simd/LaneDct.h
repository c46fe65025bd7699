#pragma once
// The 32-point matrixing DCT of the synthesis filter bank run on several time
// slots at once, one slot per vector lane. Each lane goes through the very
// operations of CSubbandDct, in its order, so every path gives its bits
// whatever the lane width. Layer II and Layer III synthesis share it;
// included by their kernel files only.
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace lanedct {

// 1 / (2 cos(pi (2i + 1) / 4h)) for the halving steps of size 2h, as CSubbandDct has them.
struct Factors {
    float f[31];
    Factors() {
        const double pi = 3.14159265358979323846;
        for (int h = 1; h <= 16; h *= 2)
            for (int i = 0; i < h; ++i) f[h - 1 + i] = static_cast<float>(0.5 / std::cos(pi * (2 * i + 1) / (4.0 * h)));
    }
};

inline const Factors& DctFactors() {
    static const Factors factors;
    return factors;
}

// L: the lane type with V, Add, Sub, Mul and Set1. The halving step of size N
// from in to out, output k at out[stride k]: the step's even outputs are its
// first half's outputs at twice the stride, written straight to their places.
// All of in is read before out is written, so in may be out.
template <class L, int N>
inline void HalveInto(const typename L::V* in, typename L::V* out, int stride, const float* factors) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int h = N / 2;
        const float* f = factors + (h - 1);
        typename L::V a[h], b[h], c[h];
        // Unrolled, so that every index is a constant and the stages become straight code.
#pragma GCC unroll 16
        for (int i = 0; i < h; ++i) {
            const typename L::V u = in[i];
            const typename L::V v = in[N - 1 - i];
            a[i] = L::Add(u, v);
            b[i] = L::Mul(L::Sub(u, v), L::Set1(f[i]));
        }
        HalveInto<L, h>(a, out, 2 * stride, factors);
        HalveInto<L, h>(b, c, 1, factors);
#pragma GCC unroll 16
        for (int k = 0; k < h - 1; ++k) out[(2 * k + 1) * stride] = L::Add(c[k], c[k + 1]);
        out[(N - 1) * stride] = c[h - 1];
    }
}

// The whole DCT of N values per lane, in place.
template <class L, int N>
inline void Halve(typename L::V* x, const float* factors) {
    HalveInto<L, N>(x, x, 1, factors);
}

struct ScalarLanes {
    using V = float;
    static V Add(V a, V b) { return a + b; }
    static V Sub(V a, V b) { return a - b; }
    static V Mul(V a, V b) { return a * b; }
    static V Set1(float f) { return f; }
};

#if defined(__SSE2__)
struct Sse2Lanes {
    using V = __m128;
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V Set1(float f) { return _mm_set1_ps(f); }
};
#endif

}  // namespace lanedct
