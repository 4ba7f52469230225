#pragma once

#include "plugin/BypassProcessor.h"

#include <atomic>

namespace sv::app
{
using sv::Bypass;

/** The processor as the application runs it: the same chain with its click-free bypass, and a
    tempo of its own that the tempo-synced delay follows. */
class LiveProcessor final : public BypassProcessor
{
public:
    LiveProcessor();

    /** The tempo the chain reads as its host's, in beats per minute; any thread. Values that are
        not finite and positive are ignored. */
    void setTempo (double bpm) noexcept;
    double getTempo() const noexcept { return livePlayHead.bpm.load(); }

private:
    struct TempoPlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override;
        std::atomic<double> bpm { 120.0 };
    };

    TempoPlayHead livePlayHead;
};
} // namespace sv::app
