#pragma once

#include "Basics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace sv
{
/** Some of the next steps x = x + increment, in single precision, taken at once. */
struct Stride
{
    int steps = 0;
    float value = 0.0f;
    /** What each step adds (0 where x does not move): after j of the steps x is exactly
        x + j step. */
    double step = 0.0;
};

/** How many of the next n steps x = x + increment (each rounded to single precision) keep x at
    or below limit, and the x they leave, computed at once and equal to taking them one by one;
    0 steps when the next one must be taken alone (x not a positive normal number, an increment
    that rounds as a tie, a step out of x's binade).

    Why it is exact: while x stays in one binade [2^e, 2^(e+1)) its floats are the multiples of
    one ulp u, so x + increment rounds to x + round (increment / u) u, the same step every time
    unless increment / u ends in exactly one half; a sum that reaches 2^(e+1) itself still rounds
    to it. The phase of an LFO needs about one stride per binade it crosses. */
inline Stride strideBelow (float x, float increment, float limit, int n) noexcept
{
    if (! (x > 0.0f) || ! (x <= limit) || ! (increment >= 0.0f) || n <= 0)
        return {};
    const auto exponent = std::bit_cast<std::uint32_t> (x) >> 23; // biased; x is positive
    if (exponent <= 24 || exponent >= 254)
        return {};
    const float ulp = std::bit_cast<float> ((exponent - 23) << 23);
    const float binadeEnd = std::bit_cast<float> ((exponent + 1) << 23);
    const float units = increment / ulp; // exact: a power of two
    const float whole = std::nearbyint (units);
    if (equalExactly (std::abs (units - std::trunc (units)), 0.5f))
        return {};
    const double step = static_cast<double> (whole) * static_cast<double> (ulp);
    if (! (step > 0.0)) // smaller than half an ulp: x never moves
        return { n, x, 0.0 };

    const double bound = std::min (static_cast<double> (binadeEnd), static_cast<double> (limit));
    const double room = std::floor ((bound - static_cast<double> (x)) / step);
    int k = static_cast<int> (std::min (room, static_cast<double> (n)));
    while (k > 0 && static_cast<double> (x) + k * step > bound)
        --k;
    return { k, static_cast<float> (static_cast<double> (x) + k * step), step };
}
} // namespace sv
