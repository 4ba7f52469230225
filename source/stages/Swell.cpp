#include "Swell.h"

namespace sv
{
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
    const float seconds = (swellTime >= 1.0f ? swellTime : 1.0f) * 0.001f;
    riseCoeff = timeConstantCoefficient (seconds, fs);
    fallCoeff = timeConstantCoefficient (0.6f, fs);
}
} // namespace sv
