/*
 * Carries out the bypass crossfade: a block goes straight to the plain processor while a, b and
 * their targets all rest at 1, and otherwise goes in chunks no longer than prepareToPlay's
 * capacity. Each chunk keeps a dry copy, scales the chain's input by a per-sample gain, runs the
 * chain, then mixes b times its output with (1 - a) of the dry copy.
 */
#include "BypassProcessor.h"

#include <algorithm>

namespace sv
{
namespace
{
    struct Gains
    {
        float input, output;
    };

    constexpr Gains targetsOf (Bypass mode) noexcept
    {
        switch (mode)
        {
            case Bypass::trails: return { 0.0f, 1.0f };
            case Bypass::dryOnly: return { 0.0f, 0.0f };
            case Bypass::off: break;
        }
        return { 1.0f, 1.0f };
    }

    // Moves by at most step without passing the target: 0.3 towards 1 by 0.25 gives 0.55, and 0.9
    // towards 1 gives 1.
    float towards (float value, float target, float step) noexcept
    {
        return value < target ? std::min (value + step, target) : std::max (value - step, target);
    }
} // namespace

void BypassProcessor::settleBypass() noexcept
{
    const auto settled = targetsOf (bypassTarget.load());
    inputGain = settled.input;
    outputGain = settled.output;
}

void BypassProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const int capacity = std::max (maximumExpectedSamplesPerBlock, 1);
    const int channels = std::max ({ getTotalNumInputChannels(), getTotalNumOutputChannels(), 2 });
    dry.setSize (channels, capacity);
    inputGains.assign (static_cast<size_t> (capacity), 1.0f);
    outputGains.assign (static_cast<size_t> (capacity), 1.0f);
    // At 48 kHz, 0.01 s is 480 samples, so the step is 1/480 and a full 0-to-1 ramp takes 480
    // samples; the floor of 1 keeps the step at most 1 for very low rates.
    rampStep = static_cast<float> (1.0 / std::max (rampSeconds * newSampleRate, 1.0));
    settleBypass();
    SelvaneProcessor::prepareToPlay (newSampleRate, maximumExpectedSamplesPerBlock);
}

void BypassProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const auto target = targetsOf (bypassTarget.load());
    // Only when both gains rest at 1 and the mode wants 1 and 1 does the chain get the host's
    // buffer itself, bit for bit.
    if (inputGain >= 1.0f && outputGain >= 1.0f && target.input >= 1.0f && target.output >= 1.0f)
    {
        SelvaneProcessor::processBlock (buffer, midiMessages);
        return;
    }
    // Longer blocks than prepared for (a host's mistake) go through in prepared-size pieces.
    const int capacity = dry.getNumSamples();
    for (int start = 0; start < buffer.getNumSamples(); start += capacity)
        processChunk (buffer, start, std::min (capacity, buffer.getNumSamples() - start), midiMessages);
}

void BypassProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length, juce::MidiBuffer& midi)
{
    if (length < 1)
        return;
    const auto target = targetsOf (bypassTarget.load());
    const int channels = std::min (buffer.getNumChannels(), dry.getNumChannels());
    // Refers to the host's channels from start on, without copying, so the chain writes its output
    // in place.
    juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, start, length);

    for (int i = 0; i < length; ++i)
    {
        inputGain = towards (inputGain, target.input, rampStep);
        outputGain = towards (outputGain, target.output, rampStep);
        inputGains[static_cast<size_t> (i)] = inputGain;
        outputGains[static_cast<size_t> (i)] = outputGain;
    }
    for (int c = 0; c < channels; ++c)
    {
        dry.copyFrom (c, 0, chunk, c, 0, length);
        auto* x = chunk.getWritePointer (c);
        for (int i = 0; i < length; ++i)
        {
            // A cut input is silence, whatever the device delivered.
            const auto a = inputGains[static_cast<size_t> (i)];
            x[i] = a <= 0.0f ? 0.0f : a * x[i];
        }
    }

    SelvaneProcessor::processBlock (chunk, midi);

    for (int c = 0; c < channels; ++c)
    {
        auto* y = chunk.getWritePointer (c);
        const auto* x = dry.getReadPointer (c);
        for (int i = 0; i < length; ++i)
        {
            const auto a = inputGains[static_cast<size_t> (i)];
            // Mid-switch to trails, with a at 0.5 and b at 1, each sample is the effect of half
            // the input plus half the dry signal.
            y[i] = outputGains[static_cast<size_t> (i)] * y[i] + (1.0f - a) * x[i];
        }
    }
}
} // namespace sv
