/*
 * Gives the processor a play head holding only an atomically stored tempo, so any thread can set
 * it while audio reads it.
 */
#include "LiveProcessor.h"

#include <cmath>

namespace sv::app
{
LiveProcessor::LiveProcessor() { setPlayHead (&livePlayHead); }

juce::Optional<juce::AudioPlayHead::PositionInfo> LiveProcessor::TempoPlayHead::getPosition() const
{
    PositionInfo position;
    position.setBpm (bpm.load());
    return position;
}

void LiveProcessor::setTempo (double bpm) noexcept
{
    // Zero, negative, NaN and infinite values leave the previous tempo in place.
    if (std::isfinite (bpm) && bpm > 0.0)
        livePlayHead.bpm.store (bpm);
}
} // namespace sv::app
