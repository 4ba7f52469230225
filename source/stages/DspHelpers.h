#pragma once

#include <cmath>
#include <vector>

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
inline float clampValue (float x, float lo, float hi) noexcept
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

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

/** Peak follower step shared by the level-driven stages (auto-wah and swell): attack while the input is above the
    envelope, release otherwise. */
inline float followEnvelope (float envelope, float x, float attackCoeff, float releaseCoeff) noexcept
{
    const float c = x > envelope ? attackCoeff : releaseCoeff;
    return x + c * (envelope - x);
}

/** Pole of a one-pole smoother with the given time constant (seconds) at rate fs. */
inline float timeConstantCoefficient (float seconds, float fs) noexcept
{
    return std::exp (-1.0f / (fs * seconds));
}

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
