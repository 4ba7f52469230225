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
    float toneCoefL = 0.0f;
    float toneStateL = 0.0f;
    float toneCoefR = 0.0f;
    float toneStateR = 0.0f;

    void prepare (double newSampleRate);
    /** driveAmt and driveTone in [0, 1] (clamped here). */
    void update (float driveAmt, float driveTone);

    template <class Math = ExactMath> Stereo process (float xL, float xR) noexcept
    {
        const auto v = Math::tanh (std::array<float, 2>{xL * preGain, xR * preGain});
        const float vL = v[0] * makeup;
        const float vR = v[1] * makeup;
        toneStateL = (1.0f - toneCoefL) * vL + toneCoefL * toneStateL;
        toneStateR = (1.0f - toneCoefR) * vR + toneCoefR * toneStateR;
        return {toneStateL, toneStateR};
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
            toneStateL = (1.0f - toneCoefL) * (left[i] * makeup) + toneCoefL * toneStateL;
            toneStateR = (1.0f - toneCoefR) * (right[i] * makeup) + toneCoefR * toneStateR;
            left[i] = toneStateL;
            right[i] = toneStateR;
        }
    }
};
} // namespace sv
