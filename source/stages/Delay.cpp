#include "Delay.h"

namespace sv
{
namespace
{
    /** Memory per channel, seconds (plus 8 samples). */
    constexpr double memorySeconds = 4.0;
    /** The highest feedback: a little above 1, where the grit saturator keeps the loop bounded. */
    constexpr float highestFeedback = 1.05f;
    /** The saturator's drive runs from 1 at no grit to 1 + this at full grit. */
    constexpr float gritDriveRange = 4.0f;
} // namespace

void DelayStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int length = static_cast<int> (memorySeconds * sampleRate) + 8;
    lineL.prepare (length);
    lineR.prepare (length);
    toneL.state = toneR.state = 0.0f;
    headA = {};
    headB = {};
    headsStarted = false;
}

double DelayStage::timeMilliseconds (double samplesPerBeat, bool synced, float delayDiv, float delayTime) const noexcept
{
    if (! synced)
        return static_cast<double> (delayTime);

    double beats = 1.0;
    if (delayDiv >= 0.0f && delayDiv < static_cast<float> (divisionBeats.size()))
        beats = divisionBeats[static_cast<size_t> (delayDiv)];
    return static_cast<double> (static_cast<float> (samplesPerBeat * beats * 1000.0 / sampleRate));
}

void DelayStage::update (double samplesPerBeat, float delaySync, float delayDiv, float delayTime, float delayFb,
                         float delayReverse, float delayGrit, float delayTone)
{
    const double ms = timeMilliseconds (samplesPerBeat, delaySync > 0.5f, delayDiv, delayTime);
    const auto d = static_cast<float> (sampleRate * (ms * 0.001));
    delaySamples = clampValue (d, minDelaySamples, static_cast<float> (lineL.length - 8));

    // A shorter time must not leave a reverse head at or beyond the new segment length: it would
    // play a burst of inverted, amplified samples while its counter caught up.
    for (auto* head : { &headA, &headB })
        if (head->counter >= delaySamples)
            head->counter = std::fmod (head->counter, delaySamples);

    feedback = clampValue (delayFb, 0.0f, highestFeedback);
    reverseAmount = clampValue (delayReverse, 0.0f, 1.0f);
    gritDrive = 1.0f + gritDriveRange * clampValue (delayGrit, 0.0f, 1.0f);
    toneL.coefficient = toneR.coefficient = onePoleCoefficient (delayTone, sampleRate);
}
} // namespace sv
