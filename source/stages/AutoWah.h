#pragma once

#include "DspHelpers.h"
#include "MathPolicy.h"

#include <algorithm>

namespace sv
{
/** Trapezoidal state-variable filter (one channel). Only the band-pass output is used. */
struct StateVariableFilter
{
    float g = 0.0f;
    float k = 1.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;

    /** Returns the unnormalised band-pass output (gain 1/k at the centre). */
    float processBandPass (float x) noexcept
    {
        const float d = x - ic2eq;
        const float bp = a1 * ic1eq + a2 * d;
        const float lp = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0f * bp - ic1eq;
        ic2eq = 2.0f * lp - ic2eq;
        return bp;
    }
};

/** Envelope-following resonant band-pass. The centre follows the mono level and the motion value;
    coefficients are recomputed every sample. */
struct AutoWah
{
    /** Centre in Hz with no level and no motion. */
    static constexpr float restingCentreHz = 350.0f;
    /** How far a full-scale level moves the centre at full sensitivity, Hz. */
    static constexpr float envelopeSweepHz = 2500.0f;
    /** Octaves the centre moves per unit of motion (m in [-1, 1]). */
    static constexpr float motionOctaves = 0.8f;
    /** The centre stays within these, Hz; the warp keeps it below 0.49 fs and above 20 Hz. */
    static constexpr float lowestCentreHz = 60.0f;
    static constexpr float highestCentreHz = 9000.0f;
    static constexpr float warpLimitRatio = 0.49f;
    static constexpr float lowestWarpHz = 20.0f;
    /** Damping k = 1/Q: 2 (Q 0.5) at resonance 0, down by the span at resonance 1 (Q 10). */
    static constexpr float dampingAtZero = 2.0f;
    static constexpr float dampingSpan = 1.9f;

    double sampleRate = 44100.0;
    /** The mono input's level. */
    EnvelopeFollower follower;
    StateVariableFilter filterL;
    StateVariableFilter filterR;
    float sensitivity = 0.5f;
    float resonance = 0.6f;
    /** Damping k = 1/Q from the resonance; set every block. */
    float damping = dampingAtZero - dampingSpan * 0.6f;
    float baseHz = restingCentreHz;
    float rangeHz = envelopeSweepHz;

    void prepare (double newSampleRate);
    /** wahSens and wahRes in [0, 1] (clamped here). */
    void update (float wahSens, float wahRes);

    /** The longest run of samples whose coefficients are computed together (see process). */
    static constexpr int maxRun = 64;

    /** amount is the smoothed wah mix: 0 passes the input exactly. */
    template <class Math = ExactMath> Stereo process (float xL, float xR, float motion, float amount) noexcept
    {
        float l = xL;
        float r = xR;
        process<Math> (&l, &r, &motion, &amount, 1);
        return { l, r };
    }

    /** numSamples in place, with the motion value and the smoothed wah mix per sample. The
        coefficients depend on the input's level and the motion only, so a run's are computed
        first, the motion term and the warp as lanes, then the filters run: the same arithmetic
        as one sample at a time. */
    template <class Math = ExactMath>
    void process (float* left, float* right, const float* motion, const float* amount, int numSamples) noexcept
    {
        const float fs = static_cast<float> (sampleRate);
        const float warpLimit = warpLimitRatio * fs;
        const float k = damping;
        for (int done = 0; done < numSamples;)
        {
            const int m = std::min (maxRun, numSamples - done);
            float* xL = left + done;
            float* xR = right + done;

            for (int j = 0; j < m; ++j)
                coefficient[j] = motionOctaves * motion[done + j];
            Math::exp2 (coefficient, m);
            for (int j = 0; j < m; ++j)
            {
                const float envelope = follower.process (std::abs ((xL[j] + xR[j]) * 0.5f));
                const float fc = centre (coefficient[j], envelope);
                const float warped = fc < lowestWarpHz ? lowestWarpHz : (fc < warpLimit ? fc : warpLimit);
                coefficient[j] = 3.14159265f * warped / fs;
            }
            Math::tan (coefficient, m);

            for (int j = 0; j < m; ++j)
            {
                const float g = coefficient[j];
                const float a1 = 1.0f / (1.0f + g * (g + k));
                const float a2 = g * a1;
                const float a3 = g * a2;
                for (auto* f : { &filterL, &filterR })
                {
                    f->g = g;
                    f->k = k;
                    f->a1 = a1;
                    f->a2 = a2;
                    f->a3 = a3;
                }
                const float bpL = filterL.processBandPass (xL[j]);
                const float bpR = filterR.processBandPass (xR[j]);
                const float a = amount[done + j];
                xL[j] = xL[j] + a * (bpL - xL[j]);
                xR[j] = xR[j] + a * (bpR - xR[j]);
            }
            done += m;
        }
    }

private:
    /** The centre in Hz from the motion term 2^(0.8 m) and the envelope, before the warp limit. */
    float centre (float motionTerm, float envelope) const noexcept
    {
        return clampValue (baseHz * motionTerm + rangeHz * sensitivity * envelope, lowestCentreHz, highestCentreHz);
    }

    float coefficient[maxRun] {};
};
} // namespace sv
