#include "Reverb.h"

namespace sv
{
namespace
{
    /** Memory per line, seconds (plus 8 samples): the longest line at full size fits. */
    constexpr double lineSeconds = 0.12;
    /** The lines' read modulation starts a quarter of a cycle or so apart, radians. */
    constexpr std::array<float, ReverbStage::numLines> startPhases { 0.0f, 1.7f, 3.4f, 5.1f };
    /** The read modulation's rate, radians per second (0.8 Hz). */
    constexpr float modulationRadiansPerSecond = 5.0265484f;
    /** Loop gain from 0.5 at decay 0 to 0.98 at decay 1; frozen, exactly 1. */
    constexpr float feedbackAtZero = 0.5f;
    constexpr float feedbackSpan = 0.48f;
    /** Damping cutoff, Hz: this plus the span at damp 0, down to this at damp 1. */
    constexpr float darkestDampHz = 600.0f;
    constexpr float dampSpanHz = 11000.0f;
    /** Line delays are scaled by sizeBase + sizeSpan x size. */
    constexpr float sizeBase = 0.5f;
    constexpr float sizeSpan = 1.3f;
    /** The shortest line delay, samples. */
    constexpr float shortestDelaySamples = 8.0f;
} // namespace

void ReverbStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float fs = static_cast<float> (sampleRate);
    const int lineLength = static_cast<int> (lineSeconds * sampleRate) + 8;
    for (size_t i = 0; i < numLines; ++i)
    {
        lines[i].prepare (lineLength);
        damping[i].state = 0.0f;
        baseLength[i] = fs * lengthFactors[i];
        lineDelay[i] = baseLength[i];
        modPhase[i] = startPhases[i];
    }
    modIncrement = modulationRadiansPerSecond / fs;
    shifter.prepare (sampleRate);
    updateRunLength();
}

void ReverbStage::update (float revFreeze, float revSize, float revDecay, float revDamp, float revShimmer)
{
    sizeAmount = clampValue (revSize, 0.0f, 1.0f);
    frozen = revFreeze > 0.5f;
    feedbackGain = frozen ? 1.0f : feedbackAtZero + feedbackSpan * clampValue (revDecay, 0.0f, 1.0f);
    shimmerAmount = clampValue (revShimmer, 0.0f, 1.0f);

    const float cutoff = darkestDampHz + dampSpanHz * (1.0f - clampValue (revDamp, 0.0f, 1.0f));
    const float coefficient = onePoleCoefficient (cutoff, sampleRate);
    for (auto& d : damping)
        d.coefficient = coefficient;

    const float scale = sizeBase + sizeSpan * sizeAmount;
    const float maxDelay = static_cast<float> (lines[0].length - 6);
    for (size_t i = 0; i < numLines; ++i)
        lineDelay[i] = clampValue (baseLength[i] * scale, shortestDelaySamples, maxDelay);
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
