#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"
#include "ShimmerShifter.h"

#include <array>

namespace sv
{
/** Four-line feedback delay network with Hadamard mixing, per-line damping, saturation and a slow
    +-2.5-sample read modulation; shimmer feeds the octave-shifted output back in; freeze cuts the
    input and holds the loop. The output is a crossfade of input and wet by mix + 0.4 m. */
struct ReverbStage
{
    static constexpr int numLines = 4;
    static constexpr std::array<float, numLines> lengthFactors{0.041f, 0.031f, 0.053f, 0.059f};
    static constexpr float shimmerThreshold = 1.0e-4f;

    std::array<CircularLine, numLines> lines;
    std::array<float, numLines> baseLength{};
    std::array<float, numLines> lineDelay{};
    std::array<float, numLines> modPhase{};
    float modIncrement = 0.0001f;
    std::array<OnePole, numLines> damping{};
    float sizeAmount = 0.6f;
    float feedbackGain = 0.8f;
    float shimmerAmount = 0.0f;
    bool frozen = false;
    double sampleRate = 44100.0;
    ShimmerShifter shifter;

    void prepare (double newSampleRate);
    /** revFreeze above 0.5 freezes; revSize, revDecay, revDamp and revShimmer in [0, 1]. */
    void update (float revFreeze, float revSize, float revDecay, float revDamp, float revShimmer);

    /** amount is the smoothed reverb mix, motion the master motion value m. */
    template <class Math = ExactMath> Stereo process (float inL, float inR, float amount, float motion) noexcept
    {
        float x = frozen ? 0.0f : 0.5f * (inL + inR);
        if (shimmerAmount > shimmerThreshold)
            x += 0.8f * shimmerAmount * shifter.process();

        std::array<float, numLines> l;
        for (size_t i = 0; i < numLines; ++i)
        {
            modPhase[i] += modIncrement;
            if (modPhase[i] > twoPi)
                modPhase[i] -= twoPi;
            const float offset = 2.5f * Math::sin (modPhase[i]);
            l[i] = lines[i].readAt (lines[i].writePosition() - lineDelay[i] - offset);
        }

        const std::array<float, numLines> h{0.5f * (l[0] + l[1] + l[2] + l[3]), 0.5f * (l[0] - l[1] + l[2] - l[3]),
                                            0.5f * (l[0] + l[1] - l[2] - l[3]), 0.5f * (l[0] - l[1] - l[2] + l[3])};

        const float g = feedbackGain * (1.0f - 0.4f * shimmerAmount);
        std::array<float, numLines> drive;
        for (size_t i = 0; i < numLines; ++i)
            drive[i] = 0.6f * (g * damping[i].process (h[i]) + x);
        const auto saturated = Math::tanh (drive);
        for (size_t i = 0; i < numLines; ++i)
        {
            lines[i].write (sanitize (1.6667f * saturated[i]));
            lines[i].advance();
        }

        float wetL = 0.5f * (l[0] + l[2]);
        float wetR = 0.5f * (l[1] + l[3]);
        shifter.feedSample = 0.5f * (wetL + wetR);
        wetL = sanitize (wetL);
        wetR = sanitize (wetR);

        const float c = clampValue (amount + 0.4f * motion, 0.0f, 1.0f);
        return {inL + (wetL - inL) * c, inR + (wetR - inR) * c};
    }
};
} // namespace sv
