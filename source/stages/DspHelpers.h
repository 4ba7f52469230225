#pragma once

#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Small helpers shared by every stage. All per-sample arithmetic is single precision.
namespace sv
{
/** One stereo sample. */
struct Stereo
{
    float l = 0.0f;
    float r = 0.0f;
};

inline constexpr float twoPi = 6.2831855f;

/** Clamps x to [lo, hi]; a NaN gives lo, so a bad parameter value can never reach a coefficient. */
inline float clampValue (float x, float lo, float hi) noexcept { return x >= lo ? (x <= hi ? x : hi) : lo; }

/** 0 for NaN, infinities and magnitudes below 1e-20, otherwise x. Guards recirculating memories. */
inline float sanitize (float x) noexcept
{
    const float a = std::abs (x);
    return (a >= 1.0e-20f && a <= 3.4028235e38f) ? x : 0.0f;
}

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

inline float readFractional (const std::vector<float>& buffer, float position) noexcept
{
    return readFractional (buffer.data(), static_cast<int> (buffer.size()), position);
}

/** Triangular window over a segment of the given length: 0 at both ends, 1 in the middle.
    position in [0, length). */
inline float triangularWindow (float position, float length) noexcept
{
    return 1.0f - std::abs (2.0f * position / length - 1.0f);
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

/** Peak follower of a level, shared by the level-driven stages (auto-wah and swell): attack
    while the input is above the envelope, release otherwise. */
struct EnvelopeFollower
{
    float envelope = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;

    /** Attack and release time constants in seconds at rate fs; the envelope starts from 0. */
    void prepare (float attackSeconds, float releaseSeconds, float fs) noexcept
    {
        attackCoeff = timeConstantCoefficient (attackSeconds, fs);
        releaseCoeff = timeConstantCoefficient (releaseSeconds, fs);
        envelope = 0.0f;
    }

    /** One step towards the level x (linear, not negative); returns the new envelope. */
    float process (float x) noexcept
    {
        const float c = x > envelope ? attackCoeff : releaseCoeff;
        envelope = x + c * (envelope - x);
        return envelope;
    }
};

/** One-pole low-pass: coefficient and memory (its last output). */
struct OnePole
{
    float coefficient = 0.0f;
    float state = 0.0f;

    float process (float x) noexcept
    {
        state = (1.0f - coefficient) * x + coefficient * state;
        return state;
    }
};
} // namespace sv
