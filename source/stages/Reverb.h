#pragma once

#include "Settings.h"
#include "ShimmerShifter.h"
#include "Stage.h"
#include "dsp/DelayLine.h"
#include "dsp/Filters.h"
#include "dsp/Lfo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sv
{
/** Four-line feedback delay network with Hadamard mixing, per-line damping, saturation and a slow
    +-2.5-sample read modulation; shimmer feeds the octave-shifted output back in; freeze cuts the
    input and holds the loop. Crossfaded in by mix + 0.4 m (see mixLevel). */
struct Reverb
{
    using Settings = ReverbSettings;
    static constexpr Mixing mixing = Mixing::crossfade;

    static constexpr int numLines = 4;
    /** Each line's delay in seconds before the size scale (0.5 at size 0 to 1.8 at size 1). */
    static constexpr std::array<float, numLines> lengthFactors { 0.041f, 0.031f, 0.053f, 0.059f };
    /** Below this shimmer amount the shifter stands still. */
    static constexpr float shimmerThreshold = 1.0e-4f;
    /** Read modulation depth, samples either side. */
    static constexpr float modulationDepthSamples = 2.5f;
    /** Each line's saturator: 1.6667 tanh (0.6 x), a small-signal gain just above 1 (1.00002), so
        small signals loop at the feedback gain. */
    static constexpr Saturator saturator { 0.6f, 1.6667f };
    /** How much of the shifter's output is fed in, and how much the loop gain is cut at full
        shimmer, so the octave builds without running away. */
    static constexpr float shimmerInjection = 0.8f;
    static constexpr float shimmerLoopCut = 0.4f;
    /** How far the motion value moves the wet crossfade. */
    static constexpr float motionCrossfade = 0.4f;

    /** The crossfade level from the smoothed reverb mix and the motion value m. */
    static float mixLevel (float amount, float motion) noexcept
    {
        return clampValue (amount + motionCrossfade * motion, 0.0f, 1.0f);
    }

    void prepare (double newSampleRate);
    void update (const Settings& settings);

    /** The wet output. Within a run the lines are read for every sample first, then the shimmer
        runs, then the damping and the saturators (as lanes over the whole run), then the writes:
        no read in a run sees that run's writes, and the shimmer hears the wet output one sample
        late. */
    template <class Math>
    [[gnu::always_inline]] inline void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        forEachRun (context.size, runLength,
                    [&] (int first, int m) SV_ALWAYS_INLINE { processRun (context, in, out, first, m); });
    }

    /** The largest sample the lines, the damping filters and the shifter hold. */
    float residue() const noexcept
    {
        float r = std::max (shifter.residue(), std::abs (lastWetMono));
        for (size_t i = 0; i < numLines; ++i)
            r = std::max ({ r, lines[i].peak(), damping[i].residue() });
        return r;
    }

    /** How large the wet output can grow from lines holding at most r and an input of at most x,
        per unit of the larger: infinite when frozen or when the shimmer can sustain the loop (see
        update). */
    float residueGain() const noexcept { return residueGainValue; }

    /** n silent samples: the read modulation turns, the lines and the shifter move on. */
    void rest (int n) noexcept
    {
        for (auto& lfo : modulation)
            lfo.advance (n);
        for (auto& line : lines)
            line.skip (n);
        if (shimmerAmount > shimmerThreshold)
            shifter.rest (n);
    }

private:
    /** One run of m samples from `first` (see process). */
    template <class Math>
    [[gnu::always_inline]] inline void processRun (const Context<Math>&, Input in, Output out, int first,
                                                   int m) noexcept
    {
        // Each line's modulation phases (at once where they can be), then their sines.
        for (size_t i = 0; i < numLines; ++i)
        {
            modulation[i].advance (offset[i], m);
            Math::sin (offset[i], m);
            lines[i].forEachWritePosition (m, [&] (int j, float w)
                                           { position[j] = w - delays[i] - modulationDepthSamples * offset[i][j]; });
            lines[i].readRun (position, read[i], m);
        }

        // The shifter records the wet output one sample late: the previous run's last sample,
        // then this run's.
        const bool shimmering = shimmerAmount > shimmerThreshold;
        for (int j = 0; j < m; ++j)
        {
            recorded[j] = lastWetMono;
            lastWetMono = 0.5f * (0.5f * (read[0][j] + read[2][j]) + 0.5f * (read[1][j] + read[3][j]));
        }
        if (shimmering)
            shifter.process (recorded, shifted, m);
        for (int j = 0; j < m; ++j)
        {
            float x = frozen ? 0.0f : 0.5f * (in.left[first + j] + in.right[first + j]);
            if (shimmering)
                x += shimmerInjection * shimmerAmount * shifted[j];
            feed[j] = x;
        }

        const float g = feedbackGain * (1.0f - shimmerLoopCut * shimmerAmount);
        auto filters = damping; // local copies, kept in registers
        for (int j = 0; j < m; ++j)
        {
            const float l0 = read[0][j], l1 = read[1][j], l2 = read[2][j], l3 = read[3][j];
            const float h[numLines] { 0.5f * (l0 + l1 + l2 + l3), 0.5f * (l0 - l1 + l2 - l3),
                                      0.5f * (l0 + l1 - l2 - l3), 0.5f * (l0 - l1 - l2 + l3) };
            for (size_t i = 0; i < numLines; ++i)
                loopIn[i][j] = g * filters[i].process (h[i]) + feed[j];
        }
        damping = filters;
        for (size_t i = 0; i < numLines; ++i)
            lines[i].template writeSaturatedRun<Math> (loopIn[i], m, saturator);

        for (int j = 0; j < m; ++j)
        {
            out.left[first + j] = sanitize (0.5f * (read[0][j] + read[2][j]));
            out.right[first + j] = sanitize (0.5f * (read[1][j] + read[3][j]));
        }
    }

    void updateRunLength() noexcept;

    double sampleRate = 44100.0;
    std::array<DelayLine, numLines> lines;
    std::array<float, numLines> baseLength {};
    std::array<float, numLines> delays {};
    std::array<Lfo, numLines> modulation;
    std::array<OnePole, numLines> damping;
    float feedbackGain = 0.8f;
    float shimmerAmount = 0.0f;
    bool frozen = false;
    ShimmerShifter shifter;
    /** The wet output's mono sum of the previous sample: what the shifter records next. */
    float lastWetMono = 0.0f;
    float residueGainValue = 1.0f;

    /** Samples per run: every line reads at least its delay less 2.5 samples (the modulation)
        and one more (the interpolation) back, so a run that much shorter than the shortest delay
        reads nothing it writes itself. Set with the size. */
    int runLength = 1;
    /** Each line's modulation phases for a run, then their sines. */
    float offset[numLines][maxRun] {};
    float position[maxRun] {};
    float read[numLines][maxRun] {};
    float feed[maxRun] {};
    /** What the shifter records in a run, and what it gives back. */
    float recorded[maxRun] {}, shifted[maxRun] {};
    float loopIn[numLines][maxRun] {};
};
} // namespace sv
