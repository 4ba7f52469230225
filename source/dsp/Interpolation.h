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
[[gnu::always_inline]] inline float readFractional (const float* buffer, int n, float position) noexcept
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

/** How readFractionalLanes loads a group whose indices neither follow one another nor lie too far
    apart: here, lane by lane. An instruction set with a permutation across its lanes brings its
    own (see Avx2.cpp): load (buffer, n, i0, b0, b1) sets the samples at i0 and i0 + 1 and says
    whether it applied; nothing is loaded where it does not. */
struct LaneByLaneLoad
{
    template <class V, class I> [[gnu::always_inline]] static bool load (const float*, int, const I&, V&, V&) noexcept
    {
        return false;
    }
};

/** readFractional at the positions of whole groups of V::size() among m, exactly:
    out[j] = readFractional (buffer, n, positions[j]); returns how many it did (the rest is the
    caller's). A group shares the wrap, the index and the interpolation on lanes; where its indices
    follow one another, forwards (a fixed or slowly moving delay) or backwards (a reverse head),
    the samples come in two vector loads. A group with any position outside [-n, n), or NaN, goes
    through readFractional. A template only: each instruction set instantiates it on its own lane
    type (see Avx2.cpp). */
template <class V, class NearbyLoad = LaneByLaneLoad>
[[gnu::always_inline]] inline int readFractionalLanes (const float* buffer, int n, const float* positions, float* out,
                                                       int m) noexcept
{
    namespace stdx = std::experimental;
    using I = stdx::rebind_simd_t<std::int32_t, V>;
    constexpr int lanes = static_cast<int> (V::size());
    const V length = static_cast<float> (n);
    const I steps ([] (int k) { return k; });

    int j = 0;
    for (; j + lanes <= m; j += lanes)
    {
        V p (positions + j, stdx::element_aligned);
        // In [-n, n) (false for NaN): a negative position moves up by n, then must land below n.
        const auto inRange = p >= -length && p < length;
        V shift = length; // n where the position is negative, else 0: an and, not a blend
        stdx::where (p >= 0.0f, shift) = 0.0f;
        p += shift;
        if (! stdx::all_of (inRange && p >= 0.0f && p < length))
        {
            for (int k = j; k < j + lanes; ++k)
                out[k] = readFractional (buffer, n, positions[k]);
            continue;
        }

        const I i0 = stdx::static_simd_cast<I> (p); // truncates: p is not negative
        const V fraction = p - stdx::static_simd_cast<V> (i0);
        const int first = i0[0];
        V b0, b1;
        if (stdx::all_of (i0 == first + steps) && first + lanes < n)
        {
            b0 = V (buffer + first, stdx::element_aligned);
            b1 = V (buffer + first + 1, stdx::element_aligned);
        }
        else if (stdx::all_of (i0 == first - steps) && first - (lanes - 1) >= 0 && first + 1 < n)
        {
            // A reverse head: the samples from first - lanes + 1 up to first (and one beyond), reversed.
            b0 = V ([&] (auto k) { return buffer[first - static_cast<int> (k)]; });
            b1 = V ([&] (auto k) { return buffer[first + 1 - static_cast<int> (k)]; });
        }
        else if (! NearbyLoad::load (buffer, n, i0, b0, b1))
        {
            alignas (32) std::int32_t index[V::size()];
            i0.copy_to (index, stdx::element_aligned);
            b0 = V ([&] (auto k) { return buffer[index[k]]; });
            b1 = V ([&] (auto k) { return buffer[index[k] + 1 == n ? 0 : index[k] + 1]; });
        }
        (b0 + (b1 - b0) * fraction).copy_to (out + j, stdx::element_aligned);
    }
    return j;
}

/** readFractional at m positions, exactly, on lanes V (the instruction set's own by default)
    from `first` on (the positions before it done already). */
template <class V = std::experimental::native_simd<float>>
[[gnu::always_inline]] inline void readFractionalRun (const float* buffer, int n, const float* positions, float* out,
                                                      int m, int first = 0) noexcept
{
    int j = first + readFractionalLanes<V> (buffer, n, positions + first, out + first, m - first);
    for (; j < m; ++j)
        out[j] = readFractional (buffer, n, positions[j]);
}
} // namespace sv
