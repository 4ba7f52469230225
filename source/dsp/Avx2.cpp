// The kernels on eight lanes of AVX2. This file alone is compiled for AVX2 (without FMA, so every
// product and sum rounds as in the baseline lanes). It instantiates the kernels' templates on the
// native 256-bit lane type, which the baseline code never uses, and every function it inlines is
// always inlined, so none of its code can stand in for a baseline function at link time. Called
// only on processors that have AVX2.

#include "Avx2.h"
#include "Interpolation.h"
#include "TanhKernel.h"

#include <immintrin.h>

namespace sv::avx2
{
namespace
{
    namespace stdx = std::experimental;
    using V = stdx::native_simd<float>;
    static_assert (V::size() == 8, "this file is compiled for AVX2");

    /** The samples at eight indices i and at i + 1 where all lie in sixteen straight samples of
        the line: two loads and a permutation each (an octave-up head steps by two, a swept tap by
        one with the odd skip or repeat). */
    struct PermutedLoad
    {
        template <class I>
        [[gnu::always_inline]] static bool load (const float* buffer, int n, const I& i0, V& b0, V& b1) noexcept
        {
            const int lowest = stdx::hmin (i0);
            if (! (lowest + 16 <= n && stdx::all_of (i0 - lowest < 15)))
                return false;
            const __m256 lo = _mm256_loadu_ps (buffer + lowest);
            const __m256 hi = _mm256_loadu_ps (buffer + lowest + 8);
            const auto pick = [&] (__m256i k)
            {
                const __m256 fromHi = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (k, _mm256_set1_epi32 (7)));
                return _mm256_blendv_ps (_mm256_permutevar8x32_ps (lo, k), _mm256_permutevar8x32_ps (hi, k), fromHi);
            };
            const auto k0 = static_cast<__m256i> (i0 - lowest);
            b0 = V (pick (k0));
            b1 = V (pick (_mm256_add_epi32 (k0, _mm256_set1_epi32 (1))));
            return true;
        }
    };
} // namespace

int tanh (float* x, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        tanhKernel::tanh (V (x + i, stdx::element_aligned)).copy_to (x + i, stdx::element_aligned);
    return i;
}

int readRun (const float* buffer, int length, const float* positions, float* out, int n) noexcept
{
    return readFractionalLanes<V, PermutedLoad> (buffer, length, positions, out, n);
}
} // namespace sv::avx2
