#include "Chorus.h"

namespace sv
{
void StereoChorus::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int length = static_cast<int> (sampleRate * 0.05) + 8;
    lineL.prepare (length);
    lineR.prepare (length);
    phase = 0.0f;
    runLength = std::clamp (length - static_cast<int> (0.02 * sampleRate) - 4, 1, maxRun);
}

void StereoChorus::update (float chorusRate, float chorusDepth)
{
    const float fs = static_cast<float> (sampleRate);
    const float rate = clampValue (chorusRate, 0.01f, 8.0f);
    const float depth = clampValue (chorusDepth, 0.0f, 1.0f);
    phaseIncrement = twoPi * rate / fs;
    depthSamples = 0.008f * depth * fs;
    baseSamples = 0.012f * fs;
}
} // namespace sv
