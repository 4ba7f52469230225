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

void Drive::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    toneL.reset();
    toneR.reset();
}

void Drive::update (const Settings& settings)
{
    const float a = clampValue (settings.amount, 0.0f, 1.0f);
    preGain = 1.0f + preGainRange * a;
    makeup = 1.0f / (makeupBase + makeupSlope * preGain);

    const float t = clampValue (settings.tone, 0.0f, 1.0f);
    const float cutoff = toneLowestHz + toneSpanHz * t;
    const float coefficient = onePoleCoefficient (cutoff, sampleRate);
    toneL.setCoefficient (coefficient);
    toneR.setCoefficient (coefficient);
}
} // namespace sv
