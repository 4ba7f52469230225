#pragma once

#include <cmath>
#include <cstdint>
#include <experimental/simd>

// Linear-interpolating reads of a circular line, one position or a run of them.
namespace sv
{
/** Linear-interpolating read of a circular line of n samples at a fractional position (samples).
    The position is wrapped into [0, n); a wrap that rounds to exactly n (a tiny negative
    position) reads position 0. */
inline float readFractional (const float* buffer, int n, float position) noexcept
{
    const float length = static_cast<float> (n);
    float p = position;
    // Positions within one length either side need no division; the results equal fmod's.
    if (p < 0.0f && p >= -length)
        p += length;
    else if (! (p >= 0.0f && p < length))
    {
        p = std::fmod (position, length);
        if (p < 0.0f)
            p += length;
    }
    if (! (p >= 0.0f && p < length)) // exactly n after the wrap, or NaN
        p = 0.0f;

    const int i0 = static_cast<int> (p);
    const int i1 = (i0 + 1 == n) ? 0 : i0 + 1;
    const float b0 = buffer[i0];
    return b0 + (buffer[i1] - b0) * (p - static_cast<float> (i0));
}

/** readFractional at m positions, exactly: out[j] = readFractional (buffer, n, positions[j]).
    Four positions at a time share the wrap, the index and the interpolation on SIMD lanes; where
    their four indices follow one another, forwards (a fixed or slowly moving delay) or backwards (a
    reverse head), the samples come in two vector loads. A group with any position outside
    [-n, n), or NaN, goes through readFractional. */
[[gnu::always_inline]] inline void readFractionalRun (const float* buffer, int n, const float* positions, float* out,
                                                      int m) noexcept
{
    namespace stdx = std::experimental;
    // Native lanes (four on baseline x86-64): their masks are vector masks, which all_of tests
    // in one instruction.
    using V = stdx::native_simd<float>;
    using I = stdx::rebind_simd_t<std::int32_t, V>;
    static_assert (V::size() == 4, "the index steps below are for four lanes");
    const V length = static_cast<float> (n);
    const I steps ([] (int k) { return k; });

    int j = 0;
    for (; j + 4 <= m; j += 4)
    {
        V p (positions + j, stdx::element_aligned);
        // In [-n, n) (false for NaN): a negative position moves up by n, then must land below n.
        const auto inRange = p >= -length && p < length;
        V shift = length; // n where the position is negative, else 0: an and, not a blend
        stdx::where (p >= 0.0f, shift) = 0.0f;
        p += shift;
        if (! stdx::all_of (inRange && p >= 0.0f && p < length))
        {
            for (int k = j; k < j + 4; ++k)
                out[k] = readFractional (buffer, n, positions[k]);
            continue;
        }

        const I i0 = stdx::static_simd_cast<I> (p); // truncates: p is not negative
        const V fraction = p - stdx::static_simd_cast<V> (i0);
        const int first = i0[0];
        V b0, b1;
        if (stdx::all_of (i0 == first + steps) && first + 4 < n)
        {
            b0 = V (buffer + first, stdx::element_aligned);
            b1 = V (buffer + first + 1, stdx::element_aligned);
        }
        else if (stdx::all_of (i0 == first - steps) && first - 3 >= 0 && first + 1 < n)
        {
            // A reverse head: the four samples from first - 3 up to first (and one beyond), reversed.
            b0 = V ([&] (auto k) { return buffer[first - static_cast<int> (k)]; });
            b1 = V ([&] (auto k) { return buffer[first + 1 - static_cast<int> (k)]; });
        }
        else
        {
            alignas (16) std::int32_t index[4];
            i0.copy_to (index, stdx::element_aligned);
            b0 = V ([&] (auto k) { return buffer[index[k]]; });
            b1 = V ([&] (auto k) { return buffer[index[k] + 1 == n ? 0 : index[k] + 1]; });
        }
        (b0 + (b1 - b0) * fraction).copy_to (out + j, stdx::element_aligned);
    }
    for (; j < m; ++j)
        out[j] = readFractional (buffer, n, positions[j]);
}
} // namespace sv
