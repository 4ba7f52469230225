#pragma once

#include <cmath>

// Scalars every block and stage shares. All per-sample arithmetic is single precision.

/** Marks a lambda's call operator always inlined (an attribute list after a lambda's parameters
    would appertain to its type, not to the operator). The chain's AVX2 loop takes every stage
    into its own body only if nothing on the way is left as a function of its own: a function the
    optimiser has cloned first cannot be inlined, and would run as baseline code. */
#define SV_ALWAYS_INLINE __attribute__ ((always_inline))

namespace sv
{
inline constexpr float twoPi = 6.2831855f;

/** a == b, for the places that mean an exact test (a NaN equals anything here). */
inline bool equalExactly (float a, float b) noexcept { return ! (a < b) && ! (a > b); }

/** Clamps x to [lo, hi]; a NaN gives lo, so a bad parameter value can never reach a coefficient. */
inline float clampValue (float x, float lo, float hi) noexcept { return x >= lo ? (x <= hi ? x : hi) : lo; }

/** 0 for NaN, infinities and magnitudes below 1e-20, otherwise x. Guards recirculating memories. */
inline float sanitize (float x) noexcept
{
    const float a = std::abs (x);
    return (a >= 1.0e-20f && a <= 3.4028235e38f) ? x : 0.0f;
}

/** Pole of a one-pole low-pass y = (1 - a) x + a y[-1] with cutoff fc (Hz): exp(-2 pi f / fs),
    f being 1 Hz below 1 Hz and at most 0.49 fs. */
inline float onePoleCoefficient (float fc, double sampleRate) noexcept
{
    const float fs = static_cast<float> (sampleRate);
    const float f = fc >= 1.0f ? std::fmin (fc, 0.49f * fs) : 1.0f;
    return std::exp (-twoPi * f / fs);
}

/** Pole of a one-pole smoother with the given time constant (seconds) at rate fs. */
inline float timeConstantCoefficient (float seconds, float fs) noexcept { return std::exp (-1.0f / (fs * seconds)); }

/** Triangular window over a segment of the given length: 0 at both ends, 1 in the middle.
    position in [0, length). */
inline float triangularWindow (float position, float length) noexcept
{
    return 1.0f - std::abs (2.0f * position / length - 1.0f);
}
} // namespace sv
