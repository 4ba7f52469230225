#pragma once

#include "Settings.h"
#include "Stage.h"
#include "dsp/Filters.h"
#include "dsp/Runs.h"

#include <algorithm>
#include <cmath>

namespace sv
{
/** Envelope-following resonant band-pass. The centre follows the mono level and the motion value;
    coefficients are recomputed every sample. */
struct AutoWah
{
    using Settings = WahSettings;
    static constexpr Mixing mixing = Mixing::crossfade;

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

    void prepare (double newSampleRate);
    void update (const Settings& settings);

    /** The band-pass output. The coefficients depend on the input's level and the motion only, so
        a run's are computed first, the motion term and the warp as lanes, then the filters run. */
    template <class Math> void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        forEachRun (context.size, maxRun, [&] (int first, int m) { processRun (context, in, out, first, m); });
    }

    /** The band-pass memories and the level it follows. */
    float residue() const noexcept { return std::max ({ filterL.residue(), filterR.residue(), follower.value() }); }
    /** Nothing moves on in silence. */
    void rest (int) noexcept {}

private:
    /** One run of m samples from `first` (see process). */
    template <class Math>
    void processRun (const Context<Math>& context, Input in, Output out, int first, int m) noexcept
    {
        const float fs = static_cast<float> (sampleRate);
        const float warpLimit = warpLimitRatio * fs;
        const float k = damping;
        const float* xL = in.left + first;
        const float* xR = in.right + first;
        for (int j = 0; j < m; ++j)
            g[j] = motionOctaves * context.motion[first + j];
        Math::exp2 (g, m);
        auto f = follower;
        for (int j = 0; j < m; ++j)
        {
            const float envelope = f.process (std::abs ((xL[j] + xR[j]) * 0.5f));
            const float fc = centre (g[j], envelope);
            const float warped = fc < lowestWarpHz ? lowestWarpHz : (fc < warpLimit ? fc : warpLimit);
            g[j] = 3.14159265f * warped / fs;
        }
        follower = f;
        Math::tan (g, m);

        auto l = filterL;
        auto r = filterR;
        for (int j = 0; j < m; ++j)
        {
            const auto c = StateVariableBandPass::Coefficients::make (g[j], k);
            out.left[first + j] = l.process (xL[j], c);
            out.right[first + j] = r.process (xR[j], c);
        }
        filterL = l;
        filterR = r;
    }

    /** The centre in Hz from the motion term 2^(0.8 m) and the envelope, before the warp limit. */
    float centre (float motionTerm, float envelope) const noexcept
    {
        return clampValue (restingCentreHz * motionTerm + envelopeSweepHz * sensitivity * envelope, lowestCentreHz,
                           highestCentreHz);
    }

    double sampleRate = 44100.0;
    /** The mono input's level. */
    EnvelopeFollower follower;
    StateVariableBandPass filterL;
    StateVariableBandPass filterR;
    float sensitivity = 0.5f;
    /** k = 1/Q from the resonance. */
    float damping = dampingAtZero - dampingSpan * 0.6f;
    /** The run's motion terms, then its warped centres, then their tangents g. */
    float g[maxRun] {};
};
} // namespace sv
