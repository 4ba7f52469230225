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

    /** The band-pass output. The coefficients depend on the input's level and the motion only,
        so they are worked out a run ahead: while the filters run through one run, the level
        follower runs through the next in the same loop (their chains of dependent steps overlap),
        and between runs the motion terms, the divisions and the tangents go as lanes. */
    template <class Math>
    [[gnu::always_inline]] inline void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        const int n = context.size;
        int current = 0;
        int m = std::min (maxRun, n);
        startRun (context, current, 0, m);
        followRun (in, current, 0, 0, m);
        finishRun<Math> (current, m);
        for (int first = 0; first < n; first += m)
        {
            m = std::min (maxRun, n - first);
            const int next = first + m;
            const int mNext = std::min (maxRun, n - next);
            const int upcoming = 1 - current;
            if (mNext > 0)
                startRun (context, upcoming, next, mNext);
            followRun (in, upcoming, next, first, mNext, out, current, m);
            if (mNext > 0)
                finishRun<Math> (upcoming, mNext);
            current = upcoming;
        }
    }

    /** The band-pass memories and the level it follows. */
    float residue() const noexcept { return std::max ({ filterL.residue(), filterR.residue(), follower.value() }); }
    /** Nothing moves on in silence. */
    void rest (int) noexcept {}

private:
    /** The motion terms 2^(0.8 m) of the run from `first` into slot. */
    template <class Math> void startRun (const Context<Math>& context, int slot, int first, int m) noexcept
    {
        float* g = terms[slot];
        for (int j = 0; j < m; ++j)
            g[j] = motionOctaves * context.motion[first + j];
        Math::exp2 (g, m);
    }

    /** One loop: the follower and the warped centres of mFollow samples from `follow` into slot,
        and (given out) the filters through m samples from `first` with slot `filterSlot`'s
        coefficients. */
    void followRun (Input in, int slot, int follow, int first, int mFollow, Output out = {}, int filterSlot = 0,
                    int m = 0) noexcept
    {
        const float warpLimit = warpLimitRatio * static_cast<float> (sampleRate);
        float* g = terms[slot];
        const auto* c = coefficients[filterSlot];
        auto f = follower;
        auto l = filterL;
        auto r = filterR;
        for (int j = 0; j < std::max (m, mFollow); ++j)
        {
            if (j < m)
            {
                out.left[first + j] = l.process (in.left[first + j], c[j]);
                out.right[first + j] = r.process (in.right[first + j], c[j]);
            }
            if (j < mFollow)
            {
                const float xL = in.left[follow + j], xR = in.right[follow + j];
                const float fc = centre (g[j], f.process (std::abs ((xL + xR) * 0.5f)));
                g[j] = fc < lowestWarpHz ? lowestWarpHz : (fc < warpLimit ? fc : warpLimit);
            }
        }
        follower = f;
        filterL = l;
        filterR = r;
    }

    /** The warped centres in slot to tangents g and coefficients, as lanes. */
    template <class Math> void finishRun (int slot, int m) noexcept
    {
        const float fs = static_cast<float> (sampleRate);
        float* g = terms[slot];
        for (int j = 0; j < m; ++j)
            g[j] = 3.14159265f * g[j] / fs;
        Math::tan (g, m);
        for (int j = 0; j < m; ++j)
            coefficients[slot][j] = StateVariableBandPass::Coefficients::make (g[j], damping);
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
    /** Two runs (this one and the next): the motion terms, then the warped centres, then their
        tangents g; and the band-pass coefficients. */
    float terms[2][maxRun] {};
    StateVariableBandPass::Coefficients coefficients[2][maxRun] {};
};
} // namespace sv
