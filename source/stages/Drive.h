#pragma once

#include "DspHelpers.h"
#include "MathPolicy.h"

namespace sv
{
/** tanh saturator with make-up level, then a one-pole tone low-pass per channel. Always in the
    path: at amount 0 the signal still passes tanh. */
struct DriveStage
{
    double sampleRate = 44100.0;
    float preGain = 1.0f;
    float makeup = 1.0f;
    OnePole toneL;
    OnePole toneR;

    void prepare (double newSampleRate);
    /** driveAmt and driveTone in [0, 1] (clamped here). */
    void update (float driveAmt, float driveTone);

    template <class Math = ExactMath> Stereo process (float xL, float xR) noexcept
    {
        const auto v = Math::tanh (std::array<float, 2> { xL * preGain, xR * preGain });
        return { toneL.process (v[0] * makeup), toneR.process (v[1] * makeup) };
    }

    /** A block in place: the saturators run over the whole block before the tone filters. */
    template <class Math = ExactMath> void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] *= preGain;
            right[i] *= preGain;
        }
        Math::tanh (left, numSamples);
        Math::tanh (right, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = toneL.process (left[i] * makeup);
            right[i] = toneR.process (right[i] * makeup);
        }
    }
};
} // namespace sv
