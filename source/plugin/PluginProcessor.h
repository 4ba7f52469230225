#pragma once

#include "Parameters.h"
#include "engine/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The Selvane audio processor: 33 parameters, the effect chain and its saved state. The
    application runs it inside sv::app::LiveProcessor, which adds what a stage needs around it. */
class SelvaneProcessor : public juce::AudioProcessor
{
public:
    /** The application and the plug-ins run the fast engine; the exact one is the reference the
        formula tests compare with. The chain rests through silence unless told never to (the
        tests that prove resting exact). */
    explicit SelvaneProcessor (sv::Precision precision = sv::Precision::fast,
                               sv::Resting resting = sv::Resting::whenQuiet);
    ~SelvaneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The XML a saved-state block holds, or nullptr when the block is not one this processor
        reads: not a state block, text that is not UTF-8, or markup the framework's XML reader
        mishandles (a document type declaration, a processing instruction inside the root). */
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState parameters;

    /** Plain parameter values in the table's order, for readValuesFrom. */
    using ValueSource = std::array<std::atomic<float>, sv::numParameters>;

    /** From the next block on, the chain reads its parameter values from `source` (each a legal
        plain value) instead of from the parameter objects, which then serve the editor only: for
        a host that owns the values, as an LV2 host owns its control ports. `source` must outlive
        the processing. Call it while no block is being processed. */
    void readValuesFrom (ValueSource& source) noexcept;

    // Published once per block by the audio thread, read by the editor.
    std::atomic<float> meterIn { 0.0f };     ///< input peak of channel 0
    std::atomic<float> meterOut { 0.0f };    ///< output peak of channel 0
    std::atomic<float> meterSwell { 1.0f };  ///< volume-swell gain of the block's last sample
    std::atomic<float> meterMotion { 0.0f }; ///< motion value m of the block's last sample

private:
    double readHostTempo();
    sv::BlockSettings readSettings (double samplesPerBeat) const noexcept;

    /** Every parameter's atomic plain value, in the table's order, looked up once. */
    std::array<std::atomic<float>*, sv::numParameters> values {};
    std::unique_ptr<sv::Engine> engine;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelvaneProcessor)
};
