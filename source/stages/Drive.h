#pragma once

#include "DspHelpers.h"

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

    Stereo process (float xL, float xR) noexcept
    {
        const float vL = std::tanh (xL * preGain) * makeup;
        const float vR = std::tanh (xR * preGain) * makeup;
        toneStateL = (1.0f - toneCoefL) * vL + toneCoefL * toneStateL;
        toneStateR = (1.0f - toneCoefR) * vR + toneCoefR * toneStateR;
        return { toneStateL, toneStateR };
    }
};
} // namespace sv
