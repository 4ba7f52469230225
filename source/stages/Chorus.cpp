#include "Chorus.h"

namespace sv
{
namespace
{
    /** Each line holds this much, seconds (plus 8 samples). */
    constexpr double lineSeconds = 0.05;
    /** The tap sweeps around centreSeconds by up to depthSeconds either side at full depth. */
    constexpr float centreSeconds = 0.012f;
    constexpr float depthSeconds = 0.008f;
    /** Sweep rate limits, Hz. */
    constexpr float slowestHz = 0.01f;
    constexpr float fastestHz = 8.0f;
} // namespace

void Chorus::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int length = static_cast<int> (sampleRate * lineSeconds) + 8;
    lineL.prepare (length);
    lineR.prepare (length);
    sweep.setPhase (0.0f);
    runLength = lineL.safeRunWritingFirst (
        static_cast<int> (static_cast<double> (centreSeconds + depthSeconds) * sampleRate), 4);
}

void Chorus::update (const Settings& settings)
{
    const float fs = static_cast<float> (sampleRate);
    const float rate = clampValue (settings.rate, slowestHz, fastestHz);
    const float depth = clampValue (settings.depth, 0.0f, 1.0f);
    sweep.setRate (rate, fs);
    depthSamples = depthSeconds * depth * fs;
    baseSamples = centreSeconds * fs;
}
} // namespace sv
