// The fast tanh on eight lanes of AVX2. This file alone is compiled for AVX2 (without FMA, so every
// product and sum rounds as in the baseline kernel); it uses intrinsics only, so none of its code
// can stand in for a baseline function at link time. Called only on processors that have AVX2.

#include "TanhAvx2.h"
#include "TanhCoefficients.h"

#include <cstddef>
#include <iterator>

#include <immintrin.h>

namespace sv::avx2
{
namespace
{
    __m256 polynomialStep (__m256 accumulator, __m256 x, float coefficient) noexcept
    {
        return _mm256_add_ps (_mm256_mul_ps (accumulator, x), _mm256_set1_ps (coefficient));
    }

    /** The same steps as FastMath::tanh on lanes, in the same order. */
    __m256 tanh8 (__m256 x) noexcept
    {
        const __m256 signMask = _mm256_set1_ps (-0.0f);
        namespace c = tanhKernel;
        __m256 a = _mm256_andnot_ps (signMask, x);
        // NaN lanes too (a <= clampAt is false for them); they get their NaN back at the end.
        const __m256 clampAt = _mm256_set1_ps (c::clampAt);
        a = _mm256_blendv_ps (clampAt, a, _mm256_cmp_ps (a, clampAt, _CMP_LE_OQ));

        const __m256 u = _mm256_mul_ps (x, x);
        __m256 s = _mm256_set1_ps (c::odd[0]);
        for (std::size_t i = 1; i < std::size (c::odd); ++i)
            s = polynomialStep (s, u, c::odd[i]);
        const __m256 small = _mm256_mul_ps (x, s);

        const __m256 y = _mm256_add_ps (a, a);
        const __m256 shifter = _mm256_set1_ps (c::roundingShifter);
        const __m256 k = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (y, _mm256_set1_ps (c::log2e)), shifter), shifter);
        const __m256 r = _mm256_sub_ps (_mm256_sub_ps (y, _mm256_mul_ps (k, _mm256_set1_ps (c::ln2Hi))),
                                        _mm256_mul_ps (k, _mm256_set1_ps (c::ln2Lo)));
        __m256 p = _mm256_set1_ps (c::exp[0]);
        for (std::size_t i = 1; i < std::size (c::exp); ++i)
            p = polynomialStep (p, r, c::exp[i]);
        const __m256i exponent =
            _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (k), _mm256_set1_epi32 (127)), 23);
        const __m256 t = _mm256_mul_ps (p, _mm256_castsi256_ps (exponent));

        const __m256 one = _mm256_set1_ps (1.0f);
        const __m256 magnitude = _mm256_sub_ps (one, _mm256_div_ps (_mm256_set1_ps (2.0f), _mm256_add_ps (t, one)));
        __m256 out = _mm256_or_ps (_mm256_andnot_ps (signMask, magnitude), _mm256_and_ps (signMask, x));
        out = _mm256_blendv_ps (out, small, _mm256_cmp_ps (a, _mm256_set1_ps (c::smallBelow), _CMP_LT_OQ));
        return _mm256_blendv_ps (out, x, _mm256_cmp_ps (x, x, _CMP_UNORD_Q));
    }
} // namespace

int tanh (float* x, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (x + i, tanh8 (_mm256_loadu_ps (x + i)));
    return i;
}
} // namespace sv::avx2
