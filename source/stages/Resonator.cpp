#include "Resonator.h"

#include <algorithm>
#include <cmath>

namespace sv
{
namespace
{
    /** The lowest pitch a loop can hold, Hz: it sets the line length (1/30 s plus 4 samples). */
    constexpr double lowestPitchHz = 30.0;
    /** Note number of the first root choice, 40 (82.41 Hz); choice i gives note 40 + i, whatever
        its label says (the first label is "C"). */
    constexpr int firstRootNote = 40;
    /** Loop feedback from 0.9 at decay 0 to 0.999 at decay 1. */
    constexpr float feedbackAtZero = 0.9f;
    constexpr float feedbackSpan = 0.099f;
    /** Detune at full spread: the per-string factors below times 1 %. */
    constexpr float spreadFraction = 0.01f;
    /** Damping cutoff limits, Hz. */
    constexpr float lowestDampHz = 400.0f;
    constexpr float highestDampHz = 16000.0f;
} // namespace

void Resonator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int n = static_cast<int> (sampleRate / lowestPitchHz) + 4;
    for (auto& s : strings)
    {
        s.line.prepare (n);
        s.loopLength = 100.0f;
        s.feedback = 0.99f;
        s.damping.reset();
    }
    updateRunLength();
}

void Resonator::update (const Settings& settings)
{
    const float fs = static_cast<float> (sampleRate);
    const int rootNote = firstRootNote + std::clamp (static_cast<int> (settings.root), 0, 11);
    const float feedback = feedbackAtZero + feedbackSpan * clampValue (settings.decay, 0.0f, 1.0f);
    const float damp = onePoleCoefficient (clampValue (settings.damp, lowestDampHz, highestDampHz), sampleRate);
    const float spread = spreadFraction * clampValue (settings.spread, 0.0f, 1.0f);
    const float maxLoop = static_cast<float> (lineLength() - 4);

    for (size_t i = 0; i < strings.size(); ++i)
    {
        auto& s = strings[i];
        const float note = static_cast<float> (rootNote + intervals[i] - 69);
        const float frequency = 440.0f * std::exp2 (note / 12.0f);
        const float detuned = frequency * (1.0f + detune[i] * spread);
        s.loopLength = clampValue (fs / detuned, 4.0f, maxLoop);
        s.feedback = feedback;
        s.damping.setCoefficient (damp);
        s.gainL = (i % 2 == 0) ? leftGain : rightGain;
        s.gainR = (i % 2 == 0) ? rightGain : leftGain;
    }
    updateRunLength();

    // A string's samples stay below max (r, e / (1 - loop gain)) for an excitation of at most
    // e = 0.5 x (a quarter of the two channels' sum); the output is at most outputGain x 3 x
    // (leftGain + rightGain) times that.
    const float loopGain = feedback * saturator.drive * saturator.restore;
    const float outputBound = outputGain * 3.0f * (leftGain + rightGain);
    residueGainValue = outputBound * std::max (1.0f, 2.0f * excitationGain / (1.0f - loopGain));
}

void Resonator::updateRunLength() noexcept
{
    float shortest = strings[0].loopLength;
    for (const auto& s : strings)
        shortest = std::min (shortest, s.loopLength);
    runLength = DelayLine::safeRun (shortest, 1);
}
} // namespace sv
