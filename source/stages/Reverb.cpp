#include "Reverb.h"

#include <algorithm>
#include <limits>

namespace sv
{
namespace
{
    /** Memory per line, seconds (plus 8 samples): the longest line at full size fits. */
    constexpr double lineSeconds = 0.12;
    /** The lines' read modulation starts a quarter of a cycle or so apart, radians. */
    constexpr std::array<float, Reverb::numLines> startPhases { 0.0f, 1.7f, 3.4f, 5.1f };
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

void Reverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float fs = static_cast<float> (sampleRate);
    const int lineLength = static_cast<int> (lineSeconds * sampleRate) + 8;
    for (size_t i = 0; i < numLines; ++i)
    {
        lines[i].prepare (lineLength);
        damping[i].reset();
        baseLength[i] = fs * lengthFactors[i];
        delays[i] = baseLength[i];
        modulation[i].setPhase (startPhases[i]);
        modulation[i].setIncrement (modulationRadiansPerSecond / fs);
    }
    shifter.prepare (sampleRate);
    lastWetMono = 0.0f;
    updateRunLength();
}

void Reverb::update (const Settings& settings)
{
    const float sizeAmount = clampValue (settings.size, 0.0f, 1.0f);
    frozen = settings.freeze;
    feedbackGain = frozen ? 1.0f : feedbackAtZero + feedbackSpan * clampValue (settings.decay, 0.0f, 1.0f);
    shimmerAmount = clampValue (settings.shimmer, 0.0f, 1.0f);

    const float cutoff = darkestDampHz + dampSpanHz * (1.0f - clampValue (settings.damp, 0.0f, 1.0f));
    const float coefficient = onePoleCoefficient (cutoff, sampleRate);
    for (auto& d : damping)
        d.setCoefficient (coefficient);

    const float scale = sizeBase + sizeSpan * sizeAmount;
    const float maxDelay = static_cast<float> (lines[0].size() - 6);
    for (size_t i = 0; i < numLines; ++i)
        delays[i] = clampValue (baseLength[i] * scale, shortestDelaySamples, maxDelay);
    updateRunLength();

    // The loop passes at most its gain plus the shimmer's injection (the shifter's windows sum to
    // 1), each through a saturator of slope at most drive x restore. The Hadamard mix keeps the
    // lines' energy; taking the four lines' samples from different times and the input fed to
    // all four costs a factor of 2 each against one line's bound.
    const float loopGain = saturator.drive * saturator.restore *
                           (feedbackGain * (1.0f - shimmerLoopCut * shimmerAmount) + shimmerInjection * shimmerAmount);
    residueGainValue = loopGain < 1.0f ? 4.0f / (1.0f - loopGain) : std::numeric_limits<float>::infinity();
}

void Reverb::updateRunLength() noexcept
{
    float shortest = delays[0];
    for (const float d : delays)
        shortest = std::min (shortest, d);
    runLength = DelayLine::safeRun (shortest, 4);
}
} // namespace sv
