#include "Resonator.h"

namespace sv
{
void SympatheticResonator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int n = static_cast<int> (sampleRate / 30.0) + 4;
    for (auto& s : strings)
    {
        s.line.prepare (n);
        s.loopLength = 100.0f;
        s.feedback = 0.99f;
        s.damping.state = 0.0f;
    }
    updateRunLength();
}

void SympatheticResonator::update (float resRoot, float resDecay, float resDamp, float resSpread)
{
    const float fs = static_cast<float> (sampleRate);
    const int rootNote = 40 + static_cast<int> (clampValue (resRoot, 0.0f, 11.0f));
    const float feedback = 0.9f + 0.099f * clampValue (resDecay, 0.0f, 1.0f);
    const float damp = onePoleCoefficient (clampValue (resDamp, 400.0f, 16000.0f), sampleRate);
    const float spread = 0.01f * clampValue (resSpread, 0.0f, 1.0f);
    const float maxLoop = static_cast<float> (lineLength() - 4);

    for (size_t i = 0; i < strings.size(); ++i)
    {
        auto& s = strings[i];
        const float note = static_cast<float> (rootNote + intervals[i] - 69);
        const float frequency = 440.0f * std::exp2 (note / 12.0f);
        const float detuned = frequency * (1.0f + detune[i] * spread);
        s.loopLength = clampValue (fs / detuned, 4.0f, maxLoop);
        s.feedback = feedback;
        s.damping.coefficient = damp;
        s.gainL = (i % 2 == 0) ? leftGain : rightGain;
        s.gainR = (i % 2 == 0) ? rightGain : leftGain;
    }
    updateRunLength();
}

void SympatheticResonator::updateRunLength() noexcept
{
    float shortest = strings[0].loopLength;
    for (const auto& s : strings)
        shortest = std::min (shortest, s.loopLength);
    runLength = std::clamp (static_cast<int> (shortest) - 1, 1, maxRun);
}
} // namespace sv
