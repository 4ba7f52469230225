/*
 * Reports a settable tempo through the processor's own play head, installed at construction:
 * setTempo stores the tempo atomically, and getPosition returns only that bpm.
 */
#include "StageProcessor.h"

#include <cmath>

namespace sv::app
{
StageProcessor::StageProcessor() { setPlayHead (&stagePlayHead); }

juce::Optional<juce::AudioPlayHead::PositionInfo> StageProcessor::TempoPlayHead::getPosition() const
{
    PositionInfo position;
    position.setBpm (bpm.load());
    return position;
}

void StageProcessor::setTempo (double bpm) noexcept
{
    // A NaN, infinite, zero or negative tempo is ignored, so the last good tempo stays.
    if (std::isfinite (bpm) && bpm > 0.0)
        stagePlayHead.bpm.store (bpm);
}
} // namespace sv::app
