#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline void readFractionalRun (const float* buffer, int n, const float* positions, float* out, int m) noexcept
{
    int j = 0;
#if defined(__SSE2__)
    const __m128 length = _mm_set1_ps (static_cast<float> (n));
    const __m128 minusLength = _mm_set1_ps (-static_cast<float> (n));
    const __m128i steps = _mm_setr_epi32 (0, 1, 2, 3);
    for (; j + 4 <= m; j += 4)
    {
        __m128 p = _mm_loadu_ps (positions + j);
        // In [-n, n) (false for NaN): a negative position moves up by n, then must land below n.
        const __m128 inRange = _mm_and_ps (_mm_cmpge_ps (p, minusLength), _mm_cmplt_ps (p, length));
        p = _mm_add_ps (p, _mm_and_ps (_mm_cmplt_ps (p, _mm_setzero_ps()), length));
        const __m128 wrapped = _mm_and_ps (_mm_cmpge_ps (p, _mm_setzero_ps()), _mm_cmplt_ps (p, length));
        if (_mm_movemask_ps (_mm_and_ps (inRange, wrapped)) != 0xf)
        {
            for (int k = j; k < j + 4; ++k)
                out[k] = readFractional (buffer, n, positions[k]);
            continue;
        }

        const __m128i i0 = _mm_cvttps_epi32 (p);
        const __m128 fraction = _mm_sub_ps (p, _mm_cvtepi32_ps (i0));
        const int first = _mm_cvtsi128_si32 (i0);
        __m128 b0, b1;
        const __m128i consecutive = _mm_cmpeq_epi32 (i0, _mm_add_epi32 (_mm_set1_epi32 (first), steps));
        const __m128i backwards = _mm_cmpeq_epi32 (i0, _mm_sub_epi32 (_mm_set1_epi32 (first), steps));
        if (_mm_movemask_epi8 (consecutive) == 0xffff && first + 4 < n)
        {
            b0 = _mm_loadu_ps (buffer + first);
            b1 = _mm_loadu_ps (buffer + first + 1);
        }
        else if (_mm_movemask_epi8 (backwards) == 0xffff && first - 3 >= 0 && first + 1 < n)
        {
            // A reverse head: the four samples from first - 3 up to first (and one beyond), reversed.
            b0 = _mm_loadu_ps (buffer + first - 3);
            b1 = _mm_loadu_ps (buffer + first - 2);
            b0 = _mm_shuffle_ps (b0, b0, _MM_SHUFFLE (0, 1, 2, 3));
            b1 = _mm_shuffle_ps (b1, b1, _MM_SHUFFLE (0, 1, 2, 3));
        }
        else
        {
            alignas (16) int index[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (index), i0);
            alignas (16) float s0[4], s1[4];
            for (int k = 0; k < 4; ++k)
            {
                s0[k] = buffer[index[k]];
                s1[k] = buffer[index[k] + 1 == n ? 0 : index[k] + 1];
            }
            b0 = _mm_load_ps (s0);
            b1 = _mm_load_ps (s1);
        }
        _mm_storeu_ps (out + j, _mm_add_ps (b0, _mm_mul_ps (_mm_sub_ps (b1, b0), fraction)));
    }
#endif
    for (; j < m; ++j)
        out[j] = readFractional (buffer, n, positions[j]);
}
} // namespace sv
