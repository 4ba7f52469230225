#include "Reverb.h"

namespace sv
{
void ReverbStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float fs = static_cast<float> (sampleRate);
    const int lineLength = static_cast<int> (0.12 * sampleRate) + 8;
    constexpr std::array<float, numLines> startPhases { 0.0f, 1.7f, 3.4f, 5.1f };
    for (size_t i = 0; i < numLines; ++i)
    {
        lines[i].prepare (lineLength);
        damping[i].state = 0.0f;
        baseLength[i] = fs * lengthFactors[i];
        lineDelay[i] = baseLength[i];
        modPhase[i] = startPhases[i];
    }
    modIncrement = 5.0265484f / fs;
    shifter.prepare (sampleRate);
    updateRunLength();
}

void ReverbStage::update (float revFreeze, float revSize, float revDecay, float revDamp, float revShimmer)
{
    sizeAmount = clampValue (revSize, 0.0f, 1.0f);
    frozen = revFreeze > 0.5f;
    feedbackGain = frozen ? 1.0f : 0.5f + 0.48f * clampValue (revDecay, 0.0f, 1.0f);
    shimmerAmount = clampValue (revShimmer, 0.0f, 1.0f);

    const float cutoff = 600.0f + 11000.0f * (1.0f - clampValue (revDamp, 0.0f, 1.0f));
    const float coefficient = onePoleCoefficient (cutoff, sampleRate);
    for (auto& d : damping)
        d.coefficient = coefficient;

    const float scale = 0.5f + 1.3f * sizeAmount;
    const float maxDelay = static_cast<float> (lines[0].length - 6);
    for (size_t i = 0; i < numLines; ++i)
        lineDelay[i] = clampValue (baseLength[i] * scale, 8.0f, maxDelay);
    updateRunLength();
}

void ReverbStage::updateRunLength() noexcept
{
    float shortest = lineDelay[0];
    for (const float d : lineDelay)
        shortest = std::min (shortest, d);
    runLength = std::clamp (static_cast<int> (shortest) - 4, 1, maxRun);
}
} // namespace sv
