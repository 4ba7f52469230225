// One gain parameter and the framework's own saved state: nothing of Selvane's.
#include <juce_audio_processors/juce_audio_processors.h>

// A minimal stereo effect whose single parameter scales the signal, with saved state left to the
// parameter tree's own XML.
class ControlGain final : public juce::AudioProcessor
{
public:
    // Declares the only parameter: "gain", version 1, ranging from 0 to 1 with a default of 0.5,
    // held in a tree whose type is "STATE".
    ControlGain()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo())
                              .withOutput ("Output", juce::AudioChannelSet::stereo())),
          state (*this, nullptr, "STATE",
                 { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f,
                                                                0.5f) })
    {
    }

    const juce::String getName() const override { return "ControlGain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Because the range is 0 to 1, the raw value is already the factor, and it is applied to
        // every channel and sample of the block.
        buffer.applyGain (state.getRawParameterValue ("gain")->load());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& data) override
    {
        // When no XML can be made, data is left untouched.
        if (auto xml = state.copyState().createXml())
            copyXmlToBinary (*xml, data);
    }
    void setStateInformation (const void* data, int size) override
    {
        // A block that does not hold the framework's XML binary form leaves the current state as
        // it was.
        if (auto xml = getXmlFromBinary (data, size))
            state.replaceState (juce::ValueTree::fromXml (*xml));
    }

private:
    juce::AudioProcessorValueTreeState state;
};

// The framework's plug-in wrappers call this to create each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ControlGain(); }
