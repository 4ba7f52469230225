#pragma once

#include "CircularLine.h"
#include "MathPolicy.h"
#include "ShimmerShifter.h"

#include <algorithm>
#include <array>

namespace sv
{
/** Four-line feedback delay network with Hadamard mixing, per-line damping, saturation and a slow
    +-2.5-sample read modulation; shimmer feeds the octave-shifted output back in; freeze cuts the
    input and holds the loop. The output is a crossfade of input and wet by mix + 0.4 m. */
struct ReverbStage
{
    static constexpr int numLines = 4;
    /** Each line's delay in seconds before the size scale (0.5 at size 0 to 1.8 at size 1). */
    static constexpr std::array<float, numLines> lengthFactors { 0.041f, 0.031f, 0.053f, 0.059f };
    /** Below this shimmer amount the shifter stands still. */
    static constexpr float shimmerThreshold = 1.0e-4f;
    /** Read modulation depth, samples either side. */
    static constexpr float modulationDepthSamples = 2.5f;
    /** Into each line's saturator and back out (about 1 / 0.6), so small signals loop at the
        feedback gain. */
    static constexpr float saturatorDrive = 0.6f;
    static constexpr float saturatorRestore = 1.6667f;
    /** How much of the shifter's output is fed in, and how much the loop gain is cut at full
        shimmer, so the octave builds without running away. */
    static constexpr float shimmerInjection = 0.8f;
    static constexpr float shimmerLoopCut = 0.4f;
    /** How far the motion value moves the wet crossfade. */
    static constexpr float motionCrossfade = 0.4f;

    std::array<CircularLine, numLines> lines;
    std::array<float, numLines> baseLength {};
    std::array<float, numLines> lineDelay {};
    std::array<float, numLines> modPhase {};
    float modIncrement = 0.0001f;
    std::array<OnePole, numLines> damping {};
    float sizeAmount = 0.6f;
    float feedbackGain = 0.8f;
    float shimmerAmount = 0.0f;
    bool frozen = false;
    double sampleRate = 44100.0;
    ShimmerShifter shifter;

    void prepare (double newSampleRate);
    /** revFreeze above 0.5 freezes; revSize, revDecay, revDamp and revShimmer in [0, 1]. */
    void update (float revFreeze, float revSize, float revDecay, float revDamp, float revShimmer);

    /** The longest run of samples processed line by line (see process). */
    static constexpr int maxRun = 64;
    /** Samples per run: every line reads at least its delay less 2.5 samples (the modulation)
        and one more (the interpolation) back, so a run that much shorter than the shortest delay
        reads nothing it writes itself. Set with the size. */
    int runLength = 1;

    /** amount is the smoothed reverb mix, motion the master motion value m. */
    template <class Math = ExactMath> Stereo process (float inL, float inR, float amount, float motion) noexcept
    {
        float l = inL;
        float r = inR;
        process<Math> (&l, &r, &amount, &motion, 1);
        return { l, r };
    }

    /** numSamples in place, with the smoothed mix and the motion value per sample. Within a run
        the lines are read for every sample first, then the shimmer runs, then the damping and the
        saturators (as lanes over the whole run), then the writes: the same arithmetic as one
        sample at a time, since no read in a run sees that run's writes, and the shimmer hears the
        wet output one sample late as before. */
    template <class Math = ExactMath>
    void process (float* left, float* right, const float* amount, const float* motion, int numSamples) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            const int m = std::min (runLength, numSamples - done);
            float* inL = left + done;
            float* inR = right + done;

            for (size_t i = 0; i < numLines; ++i)
            {
                int w = lines[i].writeIndex;
                for (int j = 0; j < m; ++j)
                {
                    modPhase[i] += modIncrement;
                    if (modPhase[i] > twoPi)
                        modPhase[i] -= twoPi;
                    const float offset = modulationDepthSamples * Math::sin (modPhase[i]);
                    position[j] = static_cast<float> (w) - lineDelay[i] - offset;
                    if (++w == lines[i].length)
                        w = 0;
                }
                lines[i].readRun (position, read[i], m);
            }

            for (int j = 0; j < m; ++j)
            {
                float x = frozen ? 0.0f : 0.5f * (inL[j] + inR[j]);
                if (shimmerAmount > shimmerThreshold)
                    x += shimmerInjection * shimmerAmount * shifter.process();
                feed[j] = x;
                // The shifter records this sample's wet output at its next call.
                shifter.feedSample = 0.5f * (0.5f * (read[0][j] + read[2][j]) + 0.5f * (read[1][j] + read[3][j]));
            }

            const float g = feedbackGain * (1.0f - shimmerLoopCut * shimmerAmount);
            for (int j = 0; j < m; ++j)
            {
                const float l0 = read[0][j], l1 = read[1][j], l2 = read[2][j], l3 = read[3][j];
                const float h[numLines] { 0.5f * (l0 + l1 + l2 + l3), 0.5f * (l0 - l1 + l2 - l3),
                                          0.5f * (l0 + l1 - l2 - l3), 0.5f * (l0 - l1 - l2 + l3) };
                for (size_t i = 0; i < numLines; ++i)
                    drive[i * maxRun + static_cast<size_t> (j)] =
                        saturatorDrive * (g * damping[i].process (h[i]) + feed[j]);
            }
            for (size_t i = 0; i < numLines; ++i)
            {
                float* d = drive + i * maxRun;
                Math::tanh (d, m);
                lines[i].writeRun (d, saturatorRestore, m);
            }

            for (int j = 0; j < m; ++j)
            {
                const float wetL = sanitize (0.5f * (read[0][j] + read[2][j]));
                const float wetR = sanitize (0.5f * (read[1][j] + read[3][j]));
                const float c = clampValue (amount[done + j] + motionCrossfade * motion[done + j], 0.0f, 1.0f);
                inL[j] = inL[j] + (wetL - inL[j]) * c;
                inR[j] = inR[j] + (wetR - inR[j]) * c;
            }
            done += m;
        }
    }

private:
    void updateRunLength() noexcept;

    float position[maxRun] {};
    float read[numLines][maxRun] {};
    float feed[maxRun] {};
    float drive[numLines * maxRun] {};
};
} // namespace sv
