#pragma once

#include "PluginProcessor.h"

#include <atomic>
#include <vector>

namespace sv
{
/** How the effect is taken out of the signal. */
enum class Bypass
{
    off,    ///< the effect plays
    trails, ///< the guitar passes dry; the effect's input is cut and its tails ring out
    dryOnly ///< the guitar passes dry; the tails are cut too
};

/** The processor with click-free bypass switches that ramp over rampSeconds: what the application
    and the LV2 plug-in's host bypass run.

    With a the gain of the effect's input and b the gain of its output (1 and 1 playing, 0 and 1
    in trails bypass, 0 and 0 dry only), each output sample is b * effect(a * x) + (1 - a) * x.
    On a switch, a and b move linearly towards their new values, 1 / (rampSeconds * rate) per
    sample, starting with the first sample of the next block. While they rest at 1 and 1 the
    output is exactly the plain processor's. The chain runs in every mode (on silence when its
    input is cut), so its motion and tails go on as they would. */
class BypassProcessor : public SelvaneProcessor
{
public:
    static constexpr double rampSeconds = 0.01;

    using SelvaneProcessor::SelvaneProcessor;

    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using SelvaneProcessor::processBlock;

    /** Any thread; takes effect at the next block. */
    void setBypass (Bypass mode) noexcept { bypassTarget.store (mode); }
    Bypass getBypass() const noexcept { return bypassTarget.load(); }

    /** Puts a and b at the current mode's values at once, without a ramp: for a host that starts
        playing with the effect already bypassed. Audio thread, between blocks. */
    void settleBypass() noexcept;

private:
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length, juce::MidiBuffer& midi);

    std::atomic<Bypass> bypassTarget { Bypass::off };
    juce::AudioBuffer<float> dry;
    std::vector<float> inputGains, outputGains;
    float inputGain = 1.0f, outputGain = 1.0f; ///< a and b after the last sample processed
    float rampStep = 1.0f;
};
} // namespace sv
