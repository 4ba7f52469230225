#pragma once

#include "Basics.h"

#include <algorithm>
#include <cmath>

// The small recursive filters of the chain: one state each, one sample per call.
namespace sv
{
/** One-pole low-pass: coefficient and memory (its last output). */
class OnePole
{
public:
    /** The pole a (see onePoleCoefficient); the memory is kept. */
    void setCoefficient (float a) noexcept { coefficient = a; }
    void reset() noexcept { state = 0.0f; }
    /** The memory's magnitude. */
    float residue() const noexcept { return std::abs (state); }

    float process (float x) noexcept
    {
        state = (1.0f - coefficient) * x + coefficient * state;
        return state;
    }

private:
    float coefficient = 0.0f;
    float state = 0.0f;
};

/** Peak follower of a level, shared by the level-driven stages (auto-wah and swell): attack
    while the input is above the envelope, release otherwise. */
class EnvelopeFollower
{
public:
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

    float value() const noexcept { return envelope; }

private:
    float envelope = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
};

/** Trapezoidal state-variable filter, band-pass output only, for one channel. Coefficients may
    change every sample (see BandPassCoefficients). */
class StateVariableBandPass
{
public:
    /** The coefficients for g = tan (pi fc / fs) and damping k = 1/Q. */
    struct Coefficients
    {
        float a1, a2, a3;

        static Coefficients make (float g, float k) noexcept
        {
            const float a1 = 1.0f / (1.0f + g * (g + k));
            const float a2 = g * a1;
            return { a1, a2, g * a2 };
        }
    };

    void reset() noexcept { ic1eq = ic2eq = 0.0f; }
    /** The larger magnitude of the two memories. */
    float residue() const noexcept { return std::max (std::abs (ic1eq), std::abs (ic2eq)); }

    /** The unnormalised band-pass output (gain 1/k at the centre). */
    float process (float x, const Coefficients& c) noexcept
    {
        const float d = x - ic2eq;
        const float bp = c.a1 * ic1eq + c.a2 * d;
        const float lp = ic2eq + c.a2 * ic1eq + c.a3 * d;
        ic1eq = 2.0f * bp - ic1eq;
        ic2eq = 2.0f * lp - ic2eq;
        return bp;
    }

private:
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
};
} // namespace sv
