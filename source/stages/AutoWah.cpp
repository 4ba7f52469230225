#include "AutoWah.h"

namespace sv
{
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
    damping = 2.0f - 1.9f * resonance;
    baseHz = 350.0f;
    rangeHz = 2500.0f;
}
} // namespace sv
