#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// The C library's float sine, on lanes. The LFO sines set read positions in the chorus and the
// reverb, where one ulp can show as more than 1e-4 on a bright signal, so a faster sine has to give
// the library's own bits, not merely good ones. GNU libm (2.36 here) evaluates sinf in double
// precision: the nearest multiple n of pi/2 from x * (2^24 * 2/pi) truncated, r = x - n pi/2, then
// an odd degree-7 series in r for even n or an even degree-8 series for odd n, signs from n, and
// one rounding to float. Below are its constants and its operations in its order, unfused: that
// gives its bits for every float below 32 in magnitude (checked over all of them against its FMA
// build, which its SSE2 build agrees with there; the unfused steps part from the FMA build only
// above 53). Larger values, and a library that gives other bits (see matchesLibrary), go to
// std::sin. Only inline functions and constants live here: a loop of lane() vectorises to whatever
// the function it is inlined into is built for, eight lanes in the chain's AVX2 loop.
namespace sv::sineKernel
{
/** Values whose magnitude is below this are computed here; others go to std::sin. */
inline constexpr float lanesBelow = 32.0f;
inline constexpr std::uint32_t lanesBelowBits = 0x42000000u;
/** Below this magnitude (2^-12) sin y is y. */
inline constexpr std::uint32_t tinyBits = 0x39800000u;
static_assert (std::bit_cast<std::uint32_t> (lanesBelow) == lanesBelowBits &&
               std::bit_cast<std::uint32_t> (0x1p-12f) == tinyBits);
/** 2/pi scaled by 2^24, and pi/2. */
inline constexpr double quadrantsScaled = 0x1.45f306dc9c883p+23;
inline constexpr double halfPi = 0x1.921fb54442d18p+0;
/** sin r ~ r + s1 r^3 + r^7 (s2 + s3 r^2). */
inline constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;
/** cos r ~ (c0 + c1 r^2) + c2 r^4 + r^6 (c3 + c4 r^2). */
inline constexpr double c0 = 1.0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5, c3 = -0x1.6c087e89a359dp-10,
                        c4 = 0x1.99343027bf8c3p-16;

/** sin y, bit for bit std::sin (float), for |y| < lanesBelow. Branch-free, and its compares are
    on integers, so a loop of it vectorises (a float compare may trap, which keeps the compiler
    from turning a select into a blend). */
[[gnu::always_inline]] inline float lane (float y) noexcept
{
    const double x = y;
    // The nearest quadrant, rounded as the library does it: on the integer scaled by 2^24.
    const int n = (static_cast<int> (x * quadrantsScaled) + 0x800000) >> 24;
    const double r = x - static_cast<double> (n) * halfPi;
    const double r2 = r * r;
    // n & 2 flips the sign of either series: exact, as the library's multiply by +-1.
    const double sign = 1.0 - static_cast<double> (n & 2);

    const double rs = r * sign;
    const double r3 = r2 * rs;
    const double sineTail = r2 * s3 + s2;
    const double r7 = r2 * r3;
    const double sine = r7 * sineTail + (r3 * s1 + rs);

    const double r4 = r2 * r2;
    const double cosineHead = r2 * (c1 * sign) + c0 * sign;
    const double cosineTail = r2 * (c4 * sign) + c3 * sign;
    const double r6 = r2 * r4;
    const double cosine = cosineTail * r6 + (r4 * (c2 * sign) + cosineHead);

    // Odd n takes the cosine: one product is the series, the other a zero, so the sum is exact
    // (neither series is zero here: |r| <= pi/4, and r = 0 only for y = 0, a tiny y).
    const double odd = static_cast<double> (n & 1);
    const float out = static_cast<float> (odd * cosine + (1.0 - odd) * sine);
    const auto bits = std::bit_cast<std::uint32_t> (y);
    const std::uint32_t keep = (bits & 0x7fffffffu) < tinyBits ? ~0u : 0u;
    return std::bit_cast<float> ((bits & keep) | (std::bit_cast<std::uint32_t> (out) & ~keep));
}

/** sin of n values in place, bit for bit std::sin (float); if any is not below lanesBelow in
    magnitude (or is NaN), all n go to std::sin. */
[[gnu::always_inline]] inline void sin (float* x, int n) noexcept
{
    std::uint32_t largest = 0;
    for (int i = 0; i < n; ++i)
        largest = std::max (largest, std::bit_cast<std::uint32_t> (x[i]) & 0x7fffffffu);
    if (largest >= lanesBelowBits)
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::sin (x[i]);
        return;
    }
    for (int i = 0; i < n; ++i)
        x[i] = lane (x[i]);
}

/** True when std::sin gives what the lanes give, checked once at load time on 4096 values spread
    over the lanes' range: another C library (or a later one with another series) then gets
    std::sin everywhere instead. */
inline const bool matchesLibrary = []
{
    constexpr int count = 4096;
    float values[count], sines[count];
    for (int i = 0; i < count; ++i) // spread by a multiplicative hash: every mantissa bit in play
        values[i] = static_cast<float> ((static_cast<std::uint32_t> (i) * 2654435761u) >> 8) * 0x1p-18f - lanesBelow;
    std::copy (values, values + count, sines);
    sineKernel::sin (sines, count);
    for (int i = 0; i < count; ++i)
        if (std::bit_cast<std::uint32_t> (sines[i]) != std::bit_cast<std::uint32_t> (std::sin (values[i])))
            return false;
    return true;
}();
} // namespace sv::sineKernel
