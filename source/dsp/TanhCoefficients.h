#pragma once

// The fast tanh's constants, shared by the baseline lanes and the AVX2 build (see FastMath::tanh):
// both evaluate the same steps in the same order, so they give the same bits.
namespace sv::tanhKernel
{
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
} // namespace sv::tanhKernel
