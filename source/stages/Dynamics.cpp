/*
 * Sets up the auto-wah and volume swell: each time constant in seconds becomes a one-pole
 * smoothing coefficient, prepare sets the envelope coefficients and clears state, and update maps
 * the parameters. VolumeSwell::update reads sampleRate, so prepare must run first.
 */
#include "Dynamics.h"

namespace sv
{
namespace
{
    float timeConstantCoefficient (float seconds, float fs)
    {
        // For example, 0.005 s at 48000 Hz gives exp (-1/240), about 0.99584.
        return std::exp (-1.0f / (fs * seconds));
    }
} // namespace

void AutoWah::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float fs = static_cast<float> (sampleRate);
    attackCoeff = timeConstantCoefficient (0.005f, fs);
    releaseCoeff = timeConstantCoefficient (0.14f, fs);
    envelope = 0.0f;
    for (auto* f : { &filterL, &filterR })
        f->ic1eq = f->ic2eq = 0.0f;
}

void AutoWah::update (float wahSens, float wahRes)
{
    sensitivity = clampValue (wahSens, 0.0f, 1.0f);
    resonance = clampValue (wahRes, 0.0f, 1.0f);
    // Damping falls from 2 at resonance 0 to 0.1 at resonance 1.
    damping = 2.0f - 1.9f * resonance;
    baseHz = 350.0f;
    rangeHz = 2500.0f;
}

void VolumeSwell::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float fs = static_cast<float> (sampleRate);
    attackCoeff = timeConstantCoefficient (0.002f, fs);
    releaseCoeff = timeConstantCoefficient (0.06f, fs);
    envelope = 0.0f;
    level = 0.0f;
}

void VolumeSwell::update (float swellTime)
{
    const float fs = static_cast<float> (sampleRate);
    // swellTime is in milliseconds; anything below 1 ms, a NaN included, counts as 1 ms.
    const float seconds = (swellTime >= 1.0f ? swellTime : 1.0f) * 0.001f;
    riseCoeff = std::exp (-1.0f / (seconds * fs));
    fallCoeff = std::exp (-1.0f / (0.6f * fs));
}
} // namespace sv
