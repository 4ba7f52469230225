#pragma once

#include <cstddef>
#include <cstdint>
#include <experimental/simd>
#include <iterator>

// The fast tanh: its constants and its steps, once. The baseline lanes (FastMath) and the AVX2
// build (Avx2.cpp, compiled for AVX2 without FMA) both instantiate this one template, on
// different lane types, so they run the same steps in the same order and give the same bits.
// Only templates live here: nothing in this header can be emitted with AVX2 instructions under a
// name the baseline code also uses.
namespace sv::tanhKernel
{
namespace stdx = std::experimental;

/** Inputs are clamped here (tanh rounds to 1 from 9.02). */
inline constexpr float clampAt = 9.1f;
/** Below this magnitude the odd polynomial serves, above it the exponential form. */
inline constexpr float smallBelow = 0.625f;
/** x P(x^2): P's coefficients from the highest power down (Chebyshev fit, error 4e-9). */
inline constexpr float odd[] = { -0.005657135043293238f, 0.020588191226124763f, -0.05372010916471481f,
                                 0.13331113755702972f,   -0.3333325982093811f,  1.0f };
/** e^2a = 2^k e^r: k = round (2a log2 e), r = 2a - k ln2 with ln2 in two parts (k ln2Hi is exact). */
inline constexpr float log2e = 1.44269504f;
inline constexpr float ln2Hi = 0.693359375f;
inline constexpr float ln2Lo = -2.12194440e-4f;
/** e^r for |r| <= ln2/2, from the highest power down (Chebyshev fit, relative error 3e-9). */
inline constexpr float exp[] = {
    0.0013941116631031036f, 0.008375132456421852f, 0.04166635125875473f, 0.16666415333747864f, 0.5f, 1.0f, 1.0f
};
/** 1.5 * 2^23: adding and subtracting it rounds to the nearest whole number for |x| < 2^22. */
inline constexpr float roundingShifter = 12582912.0f;

/** The nearest whole number (ties to even) for |x| < 2^22, without a library call. */
template <class V> [[gnu::always_inline]] inline V roundToInteger (V x) noexcept
{
    const V shifter = roundingShifter;
    return (x + shifter) - shifter;
}

/** tanh on lanes. |x| below 0.625: x P(x^2), P of degree 5 in x^2 (Chebyshev fit, error
    4e-9). Above: 1 - 2 / (e^2a + 1), a = |x| clamped at 9.1 (tanh rounds to 1 from 9.02), with
    e^2a = 2^k e^r, |r| <= ln2/2, e^r of degree 6 (Chebyshev fit, relative error 3e-9). A NaN
    gives NaN, infinities +-1. */
template <class V> [[gnu::always_inline]] inline V tanh (V x) noexcept
{
    using I = stdx::rebind_simd_t<std::int32_t, V>;
    // Clamped at 9.1, a NaN too (its lane is put back at the end): no lane converts a NaN to
    // an integer below.
    V a = stdx::abs (x);
    stdx::where (! (a <= clampAt), a) = clampAt;

    const V u = x * x;
    V s = odd[0];
    for (std::size_t i = 1; i < std::size (odd); ++i)
        s = s * u + odd[i];
    const V small = x * s;
    // Most lanes in the loops' saturators are small: then the exponential form is not needed.
    if (stdx::all_of (a < smallBelow))
        return small;

    const V y = a + a;
    const V k = roundToInteger (y * log2e);
    const V r = (y - k * ln2Hi) - k * ln2Lo; // k ln2Hi is exact
    V p = exp[0];
    for (std::size_t i = 1; i < std::size (exp); ++i)
        p = p * r + exp[i];
    const I exponent = (stdx::static_simd_cast<I> (k) + 127) << 23; // 2^k, k in [0, 27]
    const V t = p * stdx::__proposed::simd_bit_cast<V> (exponent);

    V out = stdx::copysign (1.0f - 2.0f / (t + 1.0f), x);
    stdx::where (a < smallBelow, out) = small;
    stdx::where (stdx::isnan (x), out) = x;
    return out;
}
} // namespace sv::tanhKernel
