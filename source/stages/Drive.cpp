#include "Drive.h"

namespace sv
{
namespace
{
    /** The pre-gain runs from 1 at no drive to 1 + this at full drive. */
    constexpr float preGainRange = 8.0f;
    /** Make-up gain 1 / (makeupBase + makeupSlope x pre-gain): 1 at no drive, about 1/5.8 at full. */
    constexpr float makeupBase = 0.4f;
    constexpr float makeupSlope = 0.6f;
    /** Tone low-pass cutoff in Hz at tone 0, and the span added by tone 1. */
    constexpr float toneLowestHz = 1500.0f;
    constexpr float toneSpanHz = 14000.0f;
} // namespace

void DriveStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    toneL.state = 0.0f;
    toneR.state = 0.0f;
}

void DriveStage::update (float driveAmt, float driveTone)
{
    const float a = clampValue (driveAmt, 0.0f, 1.0f);
    preGain = 1.0f + preGainRange * a;
    makeup = 1.0f / (makeupBase + makeupSlope * preGain);

    const float t = clampValue (driveTone, 0.0f, 1.0f);
    const float cutoff = toneLowestHz + toneSpanHz * t;
    toneL.coefficient = toneR.coefficient = onePoleCoefficient (cutoff, sampleRate);
}
} // namespace sv
