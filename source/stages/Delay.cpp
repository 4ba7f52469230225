#include "Delay.h"

#include <cmath>
#include <limits>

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

void Delay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int length = static_cast<int> (memorySeconds * sampleRate) + 8;
    lineL.prepare (length);
    lineR.prepare (length);
    toneL.reset();
    toneR.reset();
    headA = {};
    headB = {};
    headsStarted = false;
}

double Delay::timeMilliseconds (const Settings& settings) const noexcept
{
    if (! settings.sync)
        return static_cast<double> (settings.time);

    double beats = 1.0;
    if (const auto index = static_cast<std::size_t> (settings.division); index < divisionBeats.size())
        beats = divisionBeats[index];
    return static_cast<double> (static_cast<float> (settings.samplesPerBeat * beats * 1000.0 / sampleRate));
}

void Delay::update (const Settings& settings)
{
    const double ms = timeMilliseconds (settings);
    const auto d = static_cast<float> (sampleRate * (ms * 0.001));
    delaySamples = clampValue (d, minDelaySamples, static_cast<float> (lineL.size() - 8));

    // A shorter time must not leave a reverse head at or beyond the new segment length: it would
    // play a burst of inverted, amplified samples while its counter caught up.
    for (auto* head : { &headA, &headB })
        if (head->counter >= delaySamples)
            head->counter = std::fmod (head->counter, delaySamples);

    feedback = clampValue (settings.feedback, 0.0f, highestFeedback);
    reverseAmount = clampValue (settings.reverse, 0.0f, 1.0f);
    gritDrive = 1.0f + gritDriveRange * clampValue (settings.grit, 0.0f, 1.0f);
    const float coefficient = onePoleCoefficient (settings.tone, sampleRate);
    toneL.setCoefficient (coefficient);
    toneR.setCoefficient (coefficient);

    // The two reverse heads' windows sum to 1 half a segment apart and to at most 2 after a time
    // change has moved them, so the echo is at most 1 + reverse times the line, and the loop
    // (tone and grit never amplify) passes at most feedback times that.
    const float reach = 1.0f + reverseAmount;
    const float loopGain = feedback * reach;
    residueGainValue = loopGain < 1.0f ? reach / (1.0f - loopGain) : std::numeric_limits<float>::infinity();
}
} // namespace sv
